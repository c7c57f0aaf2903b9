// The patch file list of one game version: one line per game file with five fields
// separated by tabs (path, size, compressed size, CRC-32, SHA-256 of the download).
// `Updater::parsePatchList` turns the text into `PatchEntry` records.
#pragma once

#include <cstddef>
#include <string>

// The largest file list taken (a game of 100,000 files needs about a third of it); a
// longer one fails like a failed fetch.
constexpr std::size_t LIST_MAX_BYTES = 32 * 1024 * 1024;
#include <vector>

// The fields of one line: maximal runs of characters without a tab, so several tabs
// in a row and tabs at either end separate like one.
std::vector<std::string> splitFields(const std::string& line);
