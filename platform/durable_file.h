// Files that survive a power cut and are never written through a link. A record is
// written to a new file beside it, flushed to stable storage and renamed over the
// old one, so that after a cut it holds the old content or the new, never an empty
// or half-written file. Staging files are created afresh: whatever a name held
// before (a stale file, a link planted there) is removed first, never followed.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// The suffix of the temporary file a record is written to before it is renamed
// over the record.
constexpr const wchar_t* DURABLE_WRITE_SUFFIX = L".tavrin-write";

// Creates a new file for binary writing at `path`. A file or link already at the
// name is removed first (the link itself, never what it points to); the creation
// then fails rather than open anything another process put there meanwhile.
std::FILE* createFreshFile(const std::wstring& path);

// Opens an existing regular file for appending; a link at the name is not followed.
std::FILE* openForAppending(const std::wstring& path);

// Writes what the stream holds and flushes the file's data to stable storage.
bool flushToStorage(std::FILE* file);

// Flushes the data of closed files (staged files waiting to replace their targets)
// to stable storage; returns for each file whether it was flushed. Where the system
// can flush a whole file system at once, it does so once for each file system the
// files are on, which costs far less than a flush of each file; elsewhere each file
// is opened and flushed on its own. No file stays open.
std::vector<bool> flushClosedFiles(const std::vector<std::wstring>& paths);

// Flushes a folder's names (a rename or a new file in it) to stable storage where the
// system asks for it; where a rename is written through at once, it does nothing.
bool flushFolder(const std::wstring& path);

// Replaces the file at `path` with `content` in one step that survives a power cut:
// a temporary file in the same folder, created afresh, written and flushed, renamed
// over `path`, then the folder flushed. False when `path` was left as it was.
bool writeFileDurably(const std::wstring& path, const std::string& content);

// The folder of `path`: everything before its last separator, or "." for a bare name.
std::wstring folderOf(const std::wstring& path);

}  // namespace platform
