// File-system services an update needs beyond opening files: replacing a file whole,
// the size of a file, and the free space where files go; and for the publisher, what
// tells that a file has not changed since it was last read. Any thread may call them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The second staging name of a replacement whose first one another program holds.
constexpr const wchar_t* REPLACEMENT_COPY_SUFFIX = L".tavrin-copy";

// Puts `from` in place of `to` in one step: a reader sees the old file or the new
// one, never a mix. Where the system briefly holds the new file (a scanner), it is
// tried again for a short while, then copied to `from` + REPLACEMENT_COPY_SUFFIX and
// that copy renamed over `to`; the live `to` is never written into. False when `to`
// still holds its old content (then `from` is left as it was).
bool replaceFile(const std::wstring& from, const std::wstring& to);

// Gives the file at `from` the second name `to` (a hard link). False where the file
// system cannot, or `to` exists.
bool linkFile(const std::wstring& from, const std::wstring& to);

// Puts the new launcher `replacement` in place of the running `executable`, keeping
// the old one as `backup`. Where the system lets a running program's file be
// replaced, one rename does it and the old file is kept through a second name;
// elsewhere the old file moves to `backup` first. Each step is written through to the
// disk. False when `executable` is unchanged.
bool replaceExecutable(const std::wstring& replacement, const std::wstring& executable,
                       const std::wstring& backup);

// One name in a folder, and whether it is a folder itself. A link is never taken for a
// folder, so that what walks a tree by these names never leaves it through one.
struct FolderEntry {
    std::wstring name;
    bool isFolder = false;
};

// The names in the folder at `path`, without `.` and `..`; none when it cannot be read.
std::vector<FolderEntry> folderEntries(const std::wstring& path);

// Flushes the data of the existing file at `path` to stable storage.
bool flushFileAt(const std::wstring& path);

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

// What the system says of a regular file without reading it: any write to it changes
// the size or a time stamp, and a file put in its place has another identity. Times
// are nanoseconds in the file system's own clock (the status change time is the
// system's, which no program can set back); where the system keeps no such time it
// is 0.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    std::uint64_t device = 0;  // or volume
    std::uint64_t fileId = 0;  // inode, or file index

    bool operator==(const FileStamp&) const = default;
};
// None when there is no regular file at `path` or the system does not answer.
std::optional<FileStamp> fileStamp(const std::wstring& path);

}  // namespace platform
