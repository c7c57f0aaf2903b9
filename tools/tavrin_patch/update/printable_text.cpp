/*
 * Turns wide text into UTF-8 with its control characters made visible. The public functions share
 * escapeControls and differ in the escape they hand it and in how they treat line feeds, quotes
 * and backslashes.
 */
#include "tools/tavrin_patch/update/printable_text.h"

#include <cstdio>

#include "platform/system.h"

namespace {

bool isControl(wchar_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

std::string hexEscape(const char* form, wchar_t c) {
    char text[8];
    std::snprintf(text, sizeof text, form, static_cast<unsigned>(c));
    return text;
}

// Converts the runs between control characters to UTF-8 and escapes the rest with
// `escape`.
template <typename Escape>
std::string escapeControls(const std::wstring& text, Escape escape) {
    std::string result;
    std::size_t runStart = 0;
    // The loop runs one step past the end, so that the last run is converted by the same code as
    // those before a control character.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isControl(text[i])) {
            continue;
        }
        result += platform::toUtf8(text.substr(runStart, i - runStart));
        if (i < text.size()) {
            result += escape(text[i]);
        }
        runStart = i + 1;
    }
    return result;
}

}  // namespace

std::string printableLine(const std::wstring& text) {
    return escapeControls(text, [](wchar_t c) {
        return c >= 0x80 ? hexEscape("\\u%04x", c) : hexEscape("\\x%02x", c);
    });
}

std::string printableLines(const std::wstring& text) {
    std::string result;
    std::size_t start = 0;
    while (true) {
        // At the last line `end` is npos, and substr cuts the oversized length down to the rest of
        // the text.
        const std::size_t end = text.find(L'\n', start);
        result += printableLine(text.substr(start, end - start));
        if (end == std::wstring::npos) {
            return result;
        }
        result += '\n';
        start = end + 1;
    }
}

std::string jsonString(const std::wstring& text) {
    std::wstring quoted;
    // Quotes and backslashes are escaped first; done afterwards, this would double the backslashes
    // of the control escapes.
    for (wchar_t c : text) {
        if (c == L'"' || c == L'\\') {
            quoted += L'\\';
        }
        quoted += c;
    }
    return '"' + escapeControls(quoted, [](wchar_t c) { return hexEscape("\\u%04x", c); }) + '"';
}
