// The tool's one way of reading and writing files, and of running the standard
// library's file-system calls, in the tool's error style (tool_result.h).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "tools/tavrin_patch/cli/tool_result.h"

// Files are read in blocks of this size.
constexpr std::size_t STREAM_BLOCK_SIZE = 1 << 20;

// Hands each block of `path` to `use` until the end of the file or the first failure
// `use` returns. "cannot read PATH" when the file cannot be opened or read whole.
ToolStatus forEachBlock(const std::filesystem::path& path,
                        const std::function<ToolStatus(char* data, std::size_t size)>& use);

// The whole content of `path`; "cannot read PATH" when it cannot be opened or read
// whole, or is longer than `limit` bytes.
ToolResult<std::string> readToolFile(const std::filesystem::path& path,
                                     std::size_t limit = std::numeric_limits<std::size_t>::max());

// Replaces `path` with `content`, making its folder first; "cannot write PATH" on
// failure.
ToolStatus writeToolFile(const std::filesystem::path& path, std::string_view content);

// Runs a file-system call that reports failure by throwing std::filesystem_error (or
// std::system_error), giving the library's own message.
template <typename Step>
ToolStatus fileSystemStep(Step&& step) {
    try {
        step();
    } catch (const std::system_error& error) {
        return ToolError{error.what()};
    }
    return Done{};
}
