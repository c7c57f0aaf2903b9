// The compressed copy of one game file, written as a stream: memory use stays the
// same for a file of any size, and the size, CRC-32 and digests the file list needs
// are taken in the same pass. The file is cut into content-defined chunks
// (update/format/chunking.h) and each chunk is compressed as its own deflate segment that
// ends with a full flush: the copy stays one gzip stream of the file, and a launcher
// that has the other chunks can fetch and inflate a segment alone. The chunk index
// that says where the segments lie is made in the same pass, and every segment is
// inflated alone and compared with its chunk before the copy is done. Chunks that are
// compressed already (as textures, sounds and archives often are) are stored rather
// than deflated, which is much faster and no larger.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "tools/tavrin_patch/cli/tool_result.h"
#include "update/format/chunk_index.h"

struct GzipCopy {
    std::uint64_t size = 0;  // of the game file
    std::uint32_t crc = 0;   // of the game file
    std::string contentSha256;
    std::uint64_t compressedSize = 0;
    std::string sha256;  // of the compressed copy
    ChunkIndex index;
};

// Writes `target` as the gzip form of `source` at the zlib `level`. The header carries
// no time, so the same content gives the same copy.
ToolResult<GzipCopy> writeGzipCopy(const std::filesystem::path& source,
                                   const std::filesystem::path& target, int level);

// One gzip member of `text` at the zlib `level`, its header without a time: the
// compressed copy of a text of the tree (update/format/compressed_text.h).
ToolResult<std::string> gzipText(std::string_view text, int level);

// Size and SHA-256 of a file's content: how a later publish tells that a file is
// unchanged without compressing it again.
struct ContentDigest {
    std::uint64_t size = 0;
    std::string sha256;
};
ToolResult<ContentDigest> digestContent(const std::filesystem::path& source);
