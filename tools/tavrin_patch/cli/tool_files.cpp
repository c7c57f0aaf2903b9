/*
 * Reads files block by block through a callback and writes them whole, turning stream states into
 * the tool's error values. readToolFile builds on forEachBlock and enforces its limit while
 * collecting, so an overlong file is given up early.
 */
#include "tools/tavrin_patch/cli/tool_files.h"

#include <fstream>
#include <vector>

namespace fs = std::filesystem;

// Streams take the path in the system's own form, also for names outside ASCII.
ToolStatus forEachBlock(const fs::path& path,
                        const std::function<ToolStatus(char* data, std::size_t size)>& use) {
    const ToolError failure{"cannot read " + path.string()};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return failure;
    }
    std::vector<char> block(STREAM_BLOCK_SIZE);
    // The last, short block makes read fail but still leaves a count. A file of 2.5 MiB gives two
    // full blocks and one of 512 KiB; an empty file never reaches `use`.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        const ToolStatus used = use(block.data(), static_cast<std::size_t>(in.gcount()));
        if (!used) {
            return used;
        }
    }
    // A read error, unlike the end of the file, leaves the stream bad.
    if (in.bad()) {
        return failure;
    }
    return Done{};
}

ToolResult<std::string> readToolFile(const fs::path& path, std::size_t limit) {
    std::string content;
    const ToolStatus read = forEachBlock(path, [&](char* data, std::size_t size) -> ToolStatus {
        // The content never exceeds the limit, so the subtraction cannot wrap; adding the sizes
        // could.
        if (size > limit - content.size()) {
            return ToolError{"cannot read " + path.string()};
        }
        content.append(data, size);
        return Done{};
    });
    if (!read) {
        return read.error();
    }
    return content;
}

ToolStatus writeToolFile(const fs::path& path, std::string_view content) {
    std::error_code error;
    // The error is not examined: if the folder is missing, the open fails and the check after
    // flushing reports it.
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out.flush()) {
        return ToolError{"cannot write " + path.string()};
    }
    return Done{};
}
