/*
 * Checks that text is drawn in the program's own font where that font has the characters, and
 * otherwise as a whole in a system family. The first tests look at the decision itself, from
 * character ranges and from the ranges of real faces. The last one draws the same text with both
 * fonts and compares the pictures pixel by pixel.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/canvas.h"
#include "platform/win32/font_fallback.h"
#include "resources/resources.h"

namespace {

using platform::Bitmap;
using platform::Font;
using platform::FontFamily;
using platform::FontStyle;
using platform::Graphics;
using platform::RectF;
using platform::SolidBrush;
using platform::win32::CharacterCoverage;
using platform::win32::coversText;

constexpr RectF STATUS_RECT{0, 0, 400, 60};

// The collection ends with this function, so the family returned has to remain usable without it.
// A failure is recorded and an empty family returned, which the drawing test catches by asserting
// that its fonts are not empty.
FontFamily privateFamily(int resourceId) {
    platform::FontCollection collection;
    EXPECT_TRUE(collection.addFont(resourceBytes(resourceId)));
    return collection.firstFamily().value_or(FontFamily());
}

FontFamily fallbackFamily() {
    std::optional<std::wstring> name = platform::win32::fallbackFamily();
    // EXPECT and not ASSERT, which can only be used in functions that return nothing.
    EXPECT_TRUE(name.has_value());
    return FontFamily(name.value_or(L""));
}

// Returns all 24000 pixels of a 400 by 60 bitmap row by row, so comparing two results compares
// whole pictures.
std::vector<platform::Argb> drawn(std::wstring_view text, const Font& font) {
    Bitmap bitmap(400, 60);
    Graphics graphics(bitmap);
    graphics.drawText(text, font, STATUS_RECT, {}, SolidBrush{0xFFFFFFFF});
    std::vector<platform::Argb> pixels;
    for (int y = 0; y < bitmap.height(); ++y) {
        for (int x = 0; x < bitmap.width(); ++x) {
            pixels.push_back(bitmap.pixel(x, y));
        }
    }
    return pixels;
}

// The bitmap starts out as zero, so any other value was drawn.
bool hasInk(const std::vector<platform::Argb>& pixels) {
    for (platform::Argb pixel : pixels) {
        if (pixel != 0) {
            return true;
        }
    }
    return false;
}

TEST(CanvasFallbackTest, CoverageIsCheckedForEveryDrawnCharacter) {
    // Both ends of a range belong to it: 0x44F is covered, 0x450 is not.
    const CharacterCoverage latinAndCyrillic{{{0x20, 0x7E}, {0x410, 0x44F}}};
    struct Case {
        std::wstring text;
        bool covered;
    };
    const Case cases[] = {
        {L"Launcher", true},
        {L"Повторить попытку", true},
        {L"\x20\x7E\x410\x44F", true},  // both ends of each range
        {L"Ёлка", false},               // U+0401 lies just before the range
        {L"done\u2026", false},
        {L"line one\r\nline two\ttab", true},  // line breaks and tabs need no glyph
        {L"", true},
        {L"\xA0", false},
        {L"\U0001F600", false},  // outside the basic plane: never reported as covered
    };
    for (const Case& c : cases) {
        // One character out of range is enough to refuse the whole text, as the ellipsis after
        // "done" does.
        EXPECT_EQ(coversText(latinAndCyrillic, c.text), c.covered) << c.text.size();
    }
    EXPECT_FALSE(coversText(CharacterCoverage{}, L"a"));
    // A line break passes even with no ranges at all, because it is left out of the check.
    EXPECT_TRUE(coversText(CharacterCoverage{}, L"\n"));
}

TEST(CanvasFallbackTest, CoverageComesFromTheFaceItself) {
    const FontFamily titillium = privateFamily(REGULAR_FONT);
    auto coverage = platform::win32::faceCoverage(titillium.name(), FontStyle::Regular);
    ASSERT_TRUE(coverage.has_value());
    EXPECT_TRUE(coversText(*coverage, L"Tavrin Launcher 1.01"));
    // The private font has no Cyrillic, which is what makes the drawing test below fall back.
    EXPECT_FALSE(coversText(*coverage, L"Ж"));

    // An unknown family gives no coverage at all, not that of some substitute face.
    EXPECT_FALSE(platform::win32::faceCoverage(L"No Such Family", FontStyle::Regular));

    auto fallback = platform::win32::faceCoverage(fallbackFamily().name(), FontStyle::Regular);
    ASSERT_TRUE(fallback.has_value());
    EXPECT_TRUE(coversText(*fallback, L"Обновление вашего ланчера до версии 1.02"));
}

TEST(CanvasFallbackTest, TextThePrivateFaceLacksIsDrawnInTheSystemFamily) {
    struct Case {
        int resource;
        FontStyle style;
        float size;
    };
    // The base font of a 480-pixel window and the bold headline of a full-height one.
    for (const Case& c :
         {Case{REGULAR_FONT, FontStyle::Regular, 9.6f}, Case{BOLD_FONT, FontStyle::Bold, 50.0f}}) {
        const Font face(privateFamily(c.resource), c.size, c.style);
        // Size and style match the private font, so a difference between the pictures can come
        // only from the family.
        const Font system(fallbackFamily(), c.size, c.style);
        ASSERT_FALSE(face.empty());
        ASSERT_FALSE(system.empty());

        // Cyrillic, also mixed with Latin, is drawn whole by the system family.
        for (const wchar_t* text : {L"Ошибка обновления", L"Файл data.pak не найден"}) {
            std::vector<platform::Argb> pixels = drawn(text, face);
            // Two blank pictures would also be equal, so ink is checked before the comparison.
            EXPECT_TRUE(hasInk(pixels)) << c.size;
            // Equality covers the Latin "data.pak" too: a text is not split between two fonts.
            EXPECT_EQ(pixels, drawn(text, system)) << c.size;
        }
        // Latin text keeps the private face.
        std::vector<platform::Argb> latin = drawn(L"All files are up to date", face);
        EXPECT_TRUE(hasInk(latin));
        EXPECT_NE(latin, drawn(L"All files are up to date", system)) << c.size;
    }
}

}  // namespace
