// Linux implementation of name folding.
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

}  // namespace platform
