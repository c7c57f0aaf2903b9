// The patch file list of one game version: one line per game file with five fields
// separated by tabs (path, size, compressed size, CRC-32, SHA-256 of the download).
// `Updater::parsePatchList` turns the text into `PatchEntry` records.
#pragma once

#include <string>
#include <vector>

// The fields of one line: maximal runs of characters without a tab, so several tabs
// in a row and tabs at either end separate like one.
std::vector<std::string> splitFields(const std::string& line);
