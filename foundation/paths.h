// Path and text helpers used throughout the program. Both `\` and `/` count as
// separators; nothing is normalised. No state: any thread may call them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Full path of the running executable; empty when the system cannot tell.
std::wstring exePath();

// The game directory: the executable's directory without a trailing separator.
std::wstring gameDirectory();

// Whether the character separates names in a path: `\` or `/`.
bool isSeparator(wchar_t c);

// Position of the last `\` or `/`, or npos.
std::size_t lastSeparator(const std::wstring& path);

// Creates every directory on the way to the file `path` (not the file name itself).
// True when each of them exists afterwards; existing and access-denied prefixes (such
// as a drive root) are passed over.
bool createDirectories(const std::wstring& path);

// The whole content of a file, read as bytes; empty when the file cannot be opened,
// and what could be read when reading stops early.
std::string readWholeFile(const std::wstring& path);

// Hands the content of a file to `take` in blocks of at most 65,536 bytes, in order.
// False when the file cannot be opened or read whole.
bool readFileInBlocks(const std::wstring& path,
                      const std::function<void(const unsigned char* data, std::size_t size)>& take);

// The file name with extension; empty for a path that ends in a separator.
std::wstring fileNameOf(const std::wstring& path);

// Replaces every occurrence of `pattern`, never searching the inserted text.
std::string replaceAll(std::string text, const std::string& pattern,
                       const std::string& replacement);

// Widens bytes in the system code page; the result ends at the first NUL.
std::wstring toWide(const std::string& bytes);

// Starts a file with its default action (a program runs with `parameters`); does not
// wait. True when the system accepted the request.
bool shellExecute(const std::wstring& file, const std::wstring& parameters);
