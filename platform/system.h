// Operating-system services the portable layers need: the executable's path, the
// clock, files and directories addressed by wide paths, text conversion from the
// system code page, and message boxes. Every function may be called from any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// Full path of the running executable; empty when the system cannot tell.
std::wstring executablePath();

// Seconds since 1970 times 1000 plus the milliseconds of the current second. Not
// monotonic: a change of the system time moves it.
std::int64_t wallClockMs();

// Outcome of creating one directory.
enum class DirectoryResult { Created, AlreadyExists, AccessDenied, Failed };
DirectoryResult createDirectory(const std::wstring& path);

// What is found at a path.
enum class FileKind { Missing, Regular, Directory, Other };
FileKind fileKind(const std::wstring& path);

// The C runtime's file functions on wide paths. Listed paths may use `\` or `/`;
// on systems whose separator is `/` both become `/` before the file system sees them.
std::FILE* openFile(const std::wstring& path, const char* mode);
bool removeFile(const std::wstring& path);
bool removeDirectory(const std::wstring& path);
bool renameFile(const std::wstring& from, const std::wstring& to);
// Opens an existing file for binary reading so that, while it is read, the file may be
// renamed over, removed or replaced by any of its names: reading one file's chunks
// must not hold back the replacement of another name of the same file.
std::FILE* openFileSharedForReading(const std::wstring& path);
// Creates a new file for binary writing that only its owner may read or write, for
// secrets such as private keys. None when something exists at the path already or the
// file cannot be created.
std::FILE* createPrivateFile(const std::wstring& path);
// Lets the file be run as a program (a no-op where every file may be run).
bool makeExecutable(const std::wstring& path);

// The path as UTF-8 bytes with the system's own separators (`/` on Linux, `\` on
// Windows).
std::string nativePath(const std::wstring& path);
// A native path (as from `nativePath` or the system) back to wide text.
std::wstring fromNativePath(const std::string& path);

// Widens bytes in the system's ANSI code page. The code page is the one named by
// the locale; the environment variable TAVRIN_CODE_PAGE overrides it (for example
// CP1251). Bytes that are invalid in the code page become U+FFFD, never dropped.
std::wstring widenFromCodePage(const std::string& bytes);

// UTF-8 bytes of a wide text, for output to terminals and for tests.
std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& text);

// Paths of the libraries loaded into this process.
std::vector<std::string> loadedModules();

// Whether the standard stream (1 output, 2 error) is a terminal.
bool isTerminal(int stream);

enum class MessageBoxIcon { None, Error };

// Shows a modal message box with only an OK button and blocks the calling thread
// until it is dismissed. Any thread may call it. Without a display it returns at
// once. When TAVRIN_MESSAGE_LOG names a file, every box is also appended to it as
// one record "caption<TAB>text<NUL>\n" so tests can see what the user was shown.
void showMessageBox(const std::wstring& text, const std::wstring& caption,
                    MessageBoxIcon icon = MessageBoxIcon::None);

}  // namespace platform
