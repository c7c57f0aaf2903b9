// The file list of one game version as the update run takes it: fetched by
// `Updater::fetchFileList`, turned into `ListEntry` records by `Updater::parseFileList`
// (the text: update/format/file_list.h).
#pragma once

#include <cstddef>

// The largest file list taken (a game of 100,000 files needs about a third of it); a
// longer one fails like a failed fetch.
constexpr std::size_t LIST_MAX_BYTES = 32 * 1024 * 1024;
