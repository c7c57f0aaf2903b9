// Conversions between the UTF-16 text of the Win32 API and the project's other texts.
#pragma once

#include <string>

namespace platform::win32 {

// UTF-16 from bytes in a code page (CP_UTF8, CP_ACP or a number). Bytes the code page
// cannot decode become U+FFFD or the code page's own stand-in, never nothing.
std::wstring widen(const std::string& text, unsigned codePage);

// Bytes in a code page from UTF-16; characters the code page lacks become its default.
std::string narrow(const std::wstring& text, unsigned codePage);

// The path with every `/` turned into `\`, the separator the system expects. A path
// long enough to meet the MAX_PATH limit is made full and given the long-path prefix;
// callers have checked it before (listed paths hold no `..`).
std::wstring systemPath(const std::wstring& path);

}  // namespace platform::win32
