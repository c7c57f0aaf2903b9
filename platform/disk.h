// File-system services an update needs beyond opening files: replacing a file whole,
// the size of a file, and the free space where files go. Any thread may call them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace platform {

// Puts `from` in place of `to` in one step: a reader sees the old file or the new
// one, never a mix. Where the system briefly holds the new file (a scanner), it is
// tried again for a short while, and as a last resort copied. False when `to` still
// holds its old content (then `from` is left as it was).
bool replaceFile(const std::wstring& from, const std::wstring& to);

// Gives the file at `from` the second name `to` (a hard link). False where the file
// system cannot, or `to` exists.
bool linkFile(const std::wstring& from, const std::wstring& to);

// The size of a regular file in bytes, or -1 when there is none at `path`.
std::int64_t fileSize(const std::wstring& path);

// Moves an open file's position to `offset` bytes from its start, also past 2 GiB.
bool seekFile(std::FILE* file, std::int64_t offset);

// Which file system holds an existing directory, and how many bytes of it this
// process may still use.
struct FileSystemSpace {
    std::uint64_t id = 0;
    std::int64_t availableBytes = 0;
};
std::optional<FileSystemSpace> fileSystemSpace(const std::wstring& directory);

}  // namespace platform
