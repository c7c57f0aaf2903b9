// Font coverage from GDI: the face is selected into a memory device context and asked
// for the Unicode ranges it has glyphs for. Private faces are registered with GDI from
// their bytes first, because GDI+ keeps its private collections to itself.
#include "platform/win32/font_fallback.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>

namespace platform::win32 {
namespace {

bool isControl(wchar_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The face the device context has selected matches the family asked for; GDI maps an
// unknown family to some other face without saying so.
bool selectedFaceIs(HDC dc, const std::wstring& family) {
    wchar_t face[LF_FACESIZE] = {};
    if (GetTextFaceW(dc, LF_FACESIZE, face) == 0) {
        return false;
    }
    return lstrcmpiW(face, family.c_str()) == 0;
}

std::optional<CharacterCoverage> rangesOfSelectedFace(HDC dc) {
    const DWORD size = GetFontUnicodeRanges(dc, nullptr);
    if (size < sizeof(GLYPHSET)) {
        return std::nullopt;
    }
    // GLYPHSET ends in a variable array of ranges; the buffer is aligned for it.
    std::vector<std::uint64_t> buffer((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    auto* set = reinterpret_cast<GLYPHSET*>(buffer.data());
    if (GetFontUnicodeRanges(dc, set) == 0) {
        return std::nullopt;
    }
    CharacterCoverage coverage;
    for (DWORD i = 0; i < set->cRanges; ++i) {
        const WCRANGE& range = set->ranges[i];
        if (range.cGlyphs == 0) {
            continue;
        }
        const unsigned last = std::min<unsigned>(range.wcLow + range.cGlyphs - 1, 0xFFFF);
        coverage.ranges.emplace_back(range.wcLow, static_cast<wchar_t>(last));
    }
    std::sort(coverage.ranges.begin(), coverage.ranges.end());
    return coverage;
}

}  // namespace

bool coversText(const CharacterCoverage& coverage, std::wstring_view text) {
    const auto& ranges = coverage.ranges;
    for (wchar_t c : text) {
        if (isControl(c)) {
            continue;
        }
        // The first range ending at or after the character must also start before it.
        auto range =
            std::lower_bound(ranges.begin(), ranges.end(), c,
                             [](const auto& r, wchar_t value) { return r.second < value; });
        if (range == ranges.end() || range->first > c) {
            return false;
        }
    }
    return true;
}

bool registerFaceForCoverage(std::span<const unsigned char> bytes) {
    if (bytes.empty()) {
        return false;
    }
    DWORD faces = 0;
    // The system copies the bytes; the handle is kept for the life of the process.
    HANDLE handle = AddFontMemResourceEx(const_cast<unsigned char*>(bytes.data()),
                                         static_cast<DWORD>(bytes.size()), nullptr, &faces);
    return handle != nullptr && faces > 0;
}

std::optional<CharacterCoverage> faceCoverage(const std::wstring& family, FontStyle style) {
    if (family.empty() || family.size() >= LF_FACESIZE) {
        return std::nullopt;
    }
    LOGFONTW description = {};
    description.lfHeight = -32;
    description.lfWeight = style == FontStyle::Bold ? FW_BOLD : FW_NORMAL;
    description.lfCharSet = DEFAULT_CHARSET;
    std::wcsncpy(description.lfFaceName, family.c_str(), LF_FACESIZE - 1);
    HFONT font = CreateFontIndirectW(&description);
    HDC dc = CreateCompatibleDC(nullptr);
    if (font == nullptr || dc == nullptr) {
        if (font != nullptr) {
            DeleteObject(font);
        }
        if (dc != nullptr) {
            DeleteDC(dc);
        }
        return std::nullopt;
    }
    HGDIOBJ previous = SelectObject(dc, font);
    std::optional<CharacterCoverage> coverage;
    if (selectedFaceIs(dc, family)) {
        coverage = rangesOfSelectedFace(dc);
    }
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(font);
    return coverage;
}

std::optional<std::wstring> fallbackFamily() {
    static const std::optional<std::wstring> found = []() -> std::optional<std::wstring> {
        for (const wchar_t* family : FALLBACK_FAMILIES) {
            if (faceCoverage(family, FontStyle::Regular)) {
                return std::wstring(family);
            }
        }
        return std::nullopt;
    }();
    return found;
}

}  // namespace platform::win32
