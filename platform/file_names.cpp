#include "platform/file_names.h"

#include <optional>

namespace platform {

namespace {

struct ShortForm {
    std::wstring stem;  // before the `~`
    std::wstring extension;
};

wchar_t upperAscii(wchar_t c) {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool isDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

bool isHexDigit(wchar_t c) {
    return isDigit(c) || (c >= L'A' && c <= L'F');
}

std::wstring upperAscii(std::wstring text) {
    for (wchar_t& c : text) {
        c = upperAscii(c);
    }
    return text;
}

bool isAlphanumeric(wchar_t c) {
    return isDigit(c) || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// What follows the `~` of a short alias: the number Windows gives (no leading zero),
// or the three letters and digits of a hash some other systems give.
bool isAliasTail(const std::wstring& tail) {
    bool digits = true;
    for (wchar_t c : tail) {
        if (!isAlphanumeric(c)) {
            return false;
        }
        digits = digits && isDigit(c);
    }
    return digits ? !tail.empty() && tail.front() != L'0' : tail.size() == 3;
}

// A short alias: a stem, `~` and its tail, together at most 8 characters, then at most
// a dot and up to 3 characters.
std::optional<ShortForm> shortFormOf(const std::wstring& name) {
    const std::size_t dot = name.rfind(L'.');
    const std::wstring base = name.substr(0, dot);
    const std::wstring extension = dot == std::wstring::npos ? L"" : name.substr(dot + 1);
    if (base.size() > 8 || extension.size() > 3 ||
        (dot != std::wstring::npos && extension.empty())) {
        return std::nullopt;
    }
    const std::size_t tilde = base.rfind(L'~');
    if (tilde == std::wstring::npos || tilde == 0 || !isAliasTail(base.substr(tilde + 1))) {
        return std::nullopt;
    }
    return ShortForm{upperAscii(base.substr(0, tilde)), upperAscii(extension)};
}

// The characters of a long name a short name is made of: in upper case, without
// blanks and dots, with `_` for a character a short name cannot hold.
std::wstring shortCharacters(const std::wstring& text) {
    std::wstring kept;
    for (wchar_t c : text) {
        if (c == L' ' || c == L'.') {
            continue;
        }
        const bool allowed =
            c > 0x20 && c < 0x7f && std::wstring(L"+,;=[]").find(c) == std::wstring::npos;
        kept.push_back(allowed ? upperAscii(c) : L'_');
    }
    return kept;
}

}  // namespace

bool looksLikeShortAliasOf(const std::wstring& alias, const std::wstring& name) {
    const std::optional<ShortForm> form = shortFormOf(alias);
    if (!form || upperAscii(alias) == upperAscii(name)) {
        return false;
    }
    const std::size_t dot = name.rfind(L'.');
    const std::wstring stem = shortCharacters(name.substr(0, dot == 0 ? std::wstring::npos : dot));
    const std::wstring extension = dot == std::wstring::npos || dot == 0
                                       ? L""
                                       : shortCharacters(name.substr(dot + 1)).substr(0, 3);
    if (form->extension != extension) {
        return false;
    }
    if (stem.compare(0, form->stem.size(), form->stem) == 0) {
        return true;
    }
    // Once a few aliases share a stem, the system makes the stem of the long name's
    // first two characters and four hexadecimal digits of a hash.
    if (form->stem.size() != 6 || stem.compare(0, 2, form->stem, 0, 2) != 0) {
        return false;
    }
    for (std::size_t at = 2; at < form->stem.size(); ++at) {
        if (!isHexDigit(form->stem[at])) {
            return false;
        }
    }
    return true;
}

}  // namespace platform
