// Which texts a font face can draw, and the system family for those it cannot. GDI+
// takes no glyphs from other faces, so a text with a character its face lacks
// (Cyrillic in a Latin face) would lose those characters; such a text is drawn whole
// in a system family instead.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/canvas.h"

namespace platform::win32 {

// The characters a face has glyphs for, as sorted inclusive ranges of UTF-16 code units.
struct CharacterCoverage {
    std::vector<std::pair<wchar_t, wchar_t>> ranges;
};

// True when the face has a glyph for every character of the text. Control characters
// (line breaks, tabs) are laid out rather than drawn and need none.
bool coversText(const CharacterCoverage& coverage, std::wstring_view text);

// Makes the face in the font bytes known to the system's font mapper for the rest of
// the process, so that its coverage can be read; false when the bytes are not a font.
bool registerFaceForCoverage(std::span<const unsigned char> bytes);

// The coverage of the family's face in the style, installed or registered above; none
// when the system has no face of that family.
std::optional<CharacterCoverage> faceCoverage(const std::wstring& family, FontStyle style);

// System families for text a face cannot draw, in order of preference.
inline constexpr const wchar_t* FALLBACK_FAMILIES[] = {L"Segoe UI", L"Arial", L"DejaVu Sans",
                                                       L"Liberation Sans"};

// The first family of FALLBACK_FAMILIES the system has; none when it has none of them.
std::optional<std::wstring> fallbackFamily();

}  // namespace platform::win32
