// Windows implementation of name folding: the invariant upper-case mapping, the one
// the file system and CompareStringOrdinal use to compare names without case.
#include "platform/file_names.h"

#include <windows.h>

namespace platform {

std::wstring caseFoldedName(const std::wstring& name) {
    if (name.empty()) {
        return name;
    }
    const int size = static_cast<int>(name.size());
    std::wstring folded(name.size(), L'\0');
    const int written = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(), size,
                                      folded.data(), size, nullptr, nullptr, 0);
    return written == size ? folded : name;
}

}  // namespace platform
