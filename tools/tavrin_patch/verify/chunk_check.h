// What verify finds wrong with a file's chunk index and the segments it points at, read
// as a launcher that fetches segments by range reads them: the index against the file
// list's row, and every segment inflated alone from its offset, capped at its length,
// against its chunk hash, and all of them together against the file's digest.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "update/format/chunk_index.h"
#include "update/format/file_list.h"

// Where an index disagrees with the list's row of its file, one sentence each.
std::vector<std::string> indexProblems(const ChunkIndex& index, const ListedFile& listed);

// What is wrong with the segments of the compressed copy at `copy`, one sentence each;
// none when every segment inflates alone to its chunk and they make up the file.
std::vector<std::string> segmentProblems(const std::filesystem::path& copy,
                                         const ChunkIndex& index);
