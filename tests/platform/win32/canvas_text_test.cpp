/*
 * Measures line heights by drawing short texts and finding the rows that hold ink, then compares
 * texts that differ only in their line breaks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/canvas.h"
#include "resources/resources.h"

namespace {

using platform::Bitmap;
using platform::Graphics;

// Both stay at -1 when nothing was drawn.
struct Rows {
    int top = -1;
    int bottom = -1;
};

// The first and last rows with ink of a text drawn from the top of a tall bitmap.
Rows inkRows(std::wstring_view text, std::vector<platform::Argb>* pixels = nullptr) {
    // Loaded once, at the first call, and shared by all later ones.
    static const platform::FontFamily family = [] {
        platform::FontCollection collection;
        EXPECT_TRUE(collection.addFont(resourceBytes(REGULAR_FONT)));
        return collection.firstFamily().value_or(platform::FontFamily());
    }();
    Bitmap bitmap(200, 300);
    Graphics graphics(bitmap);
    // The rectangle's height of 0 does not cut the text off: later lines run on down the bitmap.
    graphics.drawText(text, platform::Font(family, 20, platform::FontStyle::Regular),
                      platform::RectF{0, 0, 200, 0}, {}, platform::SolidBrush{0xFFFFFFFF});
    Rows rows;
    for (int y = 0; y < bitmap.height(); ++y) {
        for (int x = 0; x < bitmap.width(); ++x) {
            platform::Argb pixel = bitmap.pixel(x, y);
            if (pixels != nullptr) {
                pixels->push_back(pixel);
            }
            if (pixel != 0) {
                // The top keeps the first row with ink, while the bottom is overwritten until the
                // last.
                rows.top = rows.top < 0 ? y : rows.top;
                rows.bottom = y;
            }
        }
    }
    return rows;
}

TEST(CanvasTextLinesTest, EmptyLinesKeepTheirHeight) {
    const Rows two = inkRows(L"a\nb");
    const Rows blank = inkRows(L"a\n\nb");
    const Rows twoBlank = inkRows(L"a\n\n\nb");
    // The texts differ by one empty line, so the last letter moves down by exactly one line
    // height. The later checks allow one row for rounding.
    const int line = blank.bottom - two.bottom;
    EXPECT_GT(line, 15);
    EXPECT_NEAR(twoBlank.bottom - blank.bottom, line, 1);
    EXPECT_NEAR(inkRows(L"\na").top - inkRows(L"a").top, line, 1);

    // Carriage return and line feed pairs break lines alike, each pair once.
    std::vector<platform::Argb> bare;
    std::vector<platform::Argb> paired;
    inkRows(L"a\n\nb", &bare);
    inkRows(L"a\r\n\r\nb", &paired);
    // Were a pair counted as two breaks, the b would stand lower and the pictures would differ.
    EXPECT_EQ(bare, paired);
}

}  // namespace
