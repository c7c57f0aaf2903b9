// Linux implementation of name folding. The file systems here keep no short aliases.
#include "platform/file_names.h"

#include <cwctype>

namespace platform {

std::wstring caseFoldedName(const std::wstring& name) {
    std::wstring folded = name;
    for (wchar_t& c : folded) {
        c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
    }
    return folded;
}

bool mayBeShortAliasOf(const std::wstring&, const std::wstring&) {
    return false;
}

std::wstring longPathName(const std::wstring& path) {
    return path;
}

}  // namespace platform
