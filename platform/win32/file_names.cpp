// Windows implementation of name folding: the invariant upper-case mapping, the one
// the file system and CompareStringOrdinal use to compare names without case.
#include "platform/file_names.h"

#include <windows.h>

#include <vector>

namespace platform {

std::wstring caseFoldedName(const std::wstring& name) {
    if (name.empty()) {
        return name;
    }
    const int size = static_cast<int>(name.size());
    std::wstring folded(name.size(), L'\0');
    const int written = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(), size,
                                      folded.data(), size, nullptr, nullptr, 0);
    // A failed mapping returns 0, which cannot equal the size of a non-empty name, so the name
    // comes back unfolded.
    return written == size ? folded : name;
}

bool mayBeShortAliasOf(const std::wstring& alias, const std::wstring& name) {
    return looksLikeShortAliasOf(alias, name);
}

std::wstring longPathName(const std::wstring& path) {
    std::wstring native = path;
    for (wchar_t& c : native) {
        c = c == L'/' ? L'\\' : c;
    }
    // Without a buffer the call returns the length needed including the terminating null, or 0 on
    // failure, for instance when the path does not exist; the caller's path is then returned with
    // its slashes as they were.
    const DWORD size = GetLongPathNameW(native.c_str(), nullptr, 0);
    if (size == 0) {
        return path;
    }
    std::vector<wchar_t> buffer(size);
    const DWORD written = GetLongPathNameW(native.c_str(), buffer.data(), size);
    // On success the count leaves out the null and so stays below size; a larger one means the
    // path's long form grew between the two calls.
    if (written == 0 || written >= size) {
        return path;
    }
    std::wstring resolved(buffer.data(), written);
    for (wchar_t& c : resolved) {
        c = c == L'\\' ? L'/' : c;
    }
    return resolved;
}

}  // namespace platform
