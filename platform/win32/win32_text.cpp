#include "platform/win32/win32_text.h"

#include <windows.h>

namespace platform::win32 {

std::wstring widen(const std::string& text, unsigned codePage) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), size, result.data(), length);
    return result;
}

std::string narrow(const std::wstring& text, unsigned codePage) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), size, result.data(), length, nullptr, nullptr);
    return result;
}

namespace {

// Paths from this length on need the long-path form: a folder's full path must leave
// room for an 8.3 name (12 characters) below MAX_PATH.
constexpr std::size_t LONG_PATH_FROM = MAX_PATH - 12;
constexpr const wchar_t* LONG_PATH_PREFIX = L"\\\\?\\";
constexpr const wchar_t* LONG_UNC_PREFIX = L"\\\\?\\UNC\\";

// The full path in the form that lifts the MAX_PATH limit. That form is taken as it
// stands (no `.` or `..` resolved, no `/` turned), so the path is made full first.
std::wstring longPathForm(const std::wstring& path) {
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) {
        return path;
    }
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length) {
        return path;
    }
    full.resize(written);
    if (full.rfind(L"\\\\", 0) == 0) {
        return LONG_UNC_PREFIX + full.substr(2);
    }
    return LONG_PATH_PREFIX + full;
}

}  // namespace

std::wstring systemPath(const std::wstring& path) {
    std::wstring result = path;
    for (wchar_t& c : result) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    if (result.size() < LONG_PATH_FROM || result.rfind(L"\\\\?\\", 0) == 0) {
        return result;
    }
    return longPathForm(result);
}

}  // namespace platform::win32
