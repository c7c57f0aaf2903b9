#include "app/news_link.h"

#include <algorithm>
#include <cwctype>
#include <string>

namespace {

// Characters that have no place in an address: they could hide where it leads or
// split it into arguments.
bool isForbidden(wchar_t c) {
    return c <= L' ' || (c >= 0x7F && c <= 0xA0) || c == 0x1680 || (c >= 0x2000 && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F) || c == 0x3000 ||
           c == 0xFEFF;
}

// The scheme's name before "://", in lower case; empty when there is none.
std::wstring schemeOf(std::wstring_view link) {
    const std::size_t end = link.find(L"://");
    if (end == std::wstring_view::npos) {
        return {};
    }
    std::wstring scheme(link.substr(0, end));
    for (wchar_t& c : scheme) {
        c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
    }
    return scheme;
}

}  // namespace

bool isWebLink(std::wstring_view link) {
    if (std::any_of(link.begin(), link.end(), isForbidden)) {
        return false;
    }
    const std::wstring scheme = schemeOf(link);
    if (scheme != L"http" && scheme != L"https") {
        return false;
    }
    // The host runs from behind "://" to the first `/`, `?` or `#`, and is not empty.
    const std::wstring_view rest = link.substr(scheme.size() + 3);
    const std::size_t hostEnd = rest.find_first_of(L"/?#\\");
    return hostEnd != 0 && !rest.empty();
}
