// The chunk list of one game version (patch/N/chunks.txt): one line per listed file
// that has a chunk index, lines ending in LF, seven fields separated by tabs:
//
//   path  size  compressed size  CRC-32  SHA-256 of the compressed copy
//   index size  index SHA-256
//
// The first five fields are the file list's row of the file; a launcher uses the
// index only when they equal that row, so an index left over from another copy is
// never used. The index size is decimal, its digest 64 lower-case digits. A launcher
// that knows nothing of chunks never reads this list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "update/format/file_list.h"

// No chunk list is larger: twice the file list's cap, for the longer lines.
constexpr std::size_t CHUNK_LIST_MAX_BYTES = 64 * 1024 * 1024;

struct ChunkListEntry {
    ListedFile file;  // as the file list's row reads
    std::uint64_t indexSize = 0;
    std::string indexSha256;

    bool operator==(const ChunkListEntry&) const = default;
};

// A line as written: the first five fields read as a file list's row, then the index
// size and digest in the exact form publish writes. Nothing for a line with another
// field count, a malformed size or digest, or an index size above the index cap; a
// CR before the LF is dropped.
std::optional<ChunkListEntry> parseChunkListLine(std::string line);

// The lines of a chunk list text that read; the others are skipped.
std::vector<ChunkListEntry> parseChunkList(const std::string& text);

// The line publish writes for `entry`, with its LF.
std::string chunkListLine(const ChunkListEntry& entry);
