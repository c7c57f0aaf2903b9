// What one compressed copy of a published tree turns out to be, read once with the
// launcher's own decoder (update/format/gzip_decoder.h): what verify accepts is exactly what
// a launcher accepts, and a copy that is not gzip is its own content for both.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/tavrin_patch/cli/tool_result.h"
#include "update/format/file_list.h"
#include "update/format/gzip_decoder.h"

struct CopyFacts {
    std::uint64_t compressedSize = 0;
    std::string sha256;  // of the copy
    GzipEnd end = GzipEnd::Complete;
    std::uint64_t size = 0;  // of the content
    std::uint32_t crc = 0;   // of the content
};

// Reads the copy once: its size and digest, and what it unpacks to.
ToolResult<CopyFacts> examineCopy(const std::filesystem::path& path);

// What is wrong with a copy of these facts for its list line, one sentence each in the
// order verify reports them; none when a launcher accepts the copy.
std::vector<std::string> copyProblems(const CopyFacts& facts, const ListedFile& listed);
