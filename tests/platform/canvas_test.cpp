/*
 * Draws small pictures in memory and judges them by reading their pixels back, so no reference
 * images are needed. Placement is checked by reducing a picture to the box around its drawn pixels
 * and comparing the edges of that box with computed positions; where only sameness matters, whole
 * pictures are compared pixel by pixel. Fills and lines are held to exact pixels, while text gets
 * a tolerance because glyphs do not fill their cells. The text tests share one font family, which
 * is loaded from the program's resources on first use.
 */
#include "platform/canvas.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "resources/resources.h"

namespace {

using platform::Argb;
using platform::Bitmap;
using platform::Graphics;
using platform::RectF;
using platform::SolidBrush;
using platform::TextAlign;
using platform::TextFormat;
using platform::TextWrap;

// Colours hold alpha in the top byte, then red, green and blue, which is why the tests shift by 24
// to read the opacity.
constexpr Argb WHITE = 0xFFFFFFFF;
constexpr Argb BLACK = 0xFF000000;

// The box around every pixel that differs from `ground`; empty when none does.
struct Ink {
    // The defaults describe an empty box: right lies before left. Since right and bottom are
    // inclusive, the centres add 1, so columns 2 to 5 have their centre at (2 + 5 + 1) / 2 = 4.
    int left = 0;
    int top = 0;
    int right = -1;  // inclusive
    int bottom = -1;
    bool empty() const { return right < left; }
    double centreX() const { return (left + right + 1) / 2.0; }
    double centreY() const { return (top + bottom + 1) / 2.0; }
};

// The box starts inside out, with left and top past the far edges and right and bottom at -1, so
// the first differing pixel sets all four sides. If none differs, right stays below left and the
// box counts as empty. The default ground of 0 is the transparent pixel of a new bitmap; a picture
// with a painted background must pass that colour instead.
Ink inkOf(const Bitmap& bitmap, Argb ground = 0) {
    Ink ink{bitmap.width(), bitmap.height(), -1, -1};
    for (int y = 0; y < bitmap.height(); ++y) {
        for (int x = 0; x < bitmap.width(); ++x) {
            if (bitmap.pixel(x, y) != ground) {
                ink.left = std::min(ink.left, x);
                ink.top = std::min(ink.top, y);
                ink.right = std::max(ink.right, x);
                ink.bottom = std::max(ink.bottom, y);
            }
        }
    }
    return ink;
}

// Reads through pixel() row by row, so any padding at the end of a row stays out of the
// comparison. The list carries no dimensions: 2 x 3 and 3 x 2 pictures of one colour give equal
// lists, so sizes need a check of their own.
std::vector<Argb> pixelsOf(const Bitmap& bitmap) {
    std::vector<Argb> pixels;
    for (int y = 0; y < bitmap.height(); ++y) {
        for (int x = 0; x < bitmap.width(); ++x) {
            pixels.push_back(bitmap.pixel(x, y));
        }
    }
    return pixels;
}

Bitmap filled(int width, int height, Argb colour) {
    Bitmap bitmap(width, height);
    Graphics graphics(bitmap);
    graphics.fillRect({0, 0, width, height}, SolidBrush{colour});
    return bitmap;
}

// The process id keeps test programs that run at the same time from writing to each other's files.
// The caller removes the file.
std::filesystem::path tempFile(const std::string& name) {
    return std::filesystem::temp_directory_path() /
           ("tavrin_canvas_" + std::to_string(getpid()) + "_" + name);
}

// A file that cannot be opened gives an empty vector, which the callers notice by size or by
// decoding.
std::vector<unsigned char> readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The private fonts are loaded once for the whole test program.
const platform::FontFamily& titillium() {
    // The static's initialiser runs once, so a font that fails to load is reported in whichever
    // test asks for it first. The check is an EXPECT because an ASSERT cannot be used in a lambda
    // that returns a value; after a failure the tests go on with a default family.
    static const platform::FontFamily family = [] {
        platform::FontCollection collection;
        EXPECT_TRUE(collection.addFont(resourceBytes(REGULAR_FONT)));
        return collection.firstFamily().value_or(platform::FontFamily());
    }();
    return family;
}

platform::Font textFont(float size = 20) {
    return platform::Font(titillium(), size, platform::FontStyle::Regular);
}

// White text on a transparent bitmap, so that inkOf finds it with its default ground. The bitmap's
// size is independent of the rectangle, which lets a test see text that runs past the rectangle.
Bitmap textPicture(std::wstring_view text, const RectF& rect, const TextFormat& format,
                   int width = 300, int height = 200) {
    Bitmap bitmap(width, height);
    Graphics graphics(bitmap);
    graphics.drawText(text, textFont(), rect, format, SolidBrush{WHITE});
    return bitmap;
}

TEST(CanvasBitmapTest, NewBitmapIsTransparentAndNonPositiveSidesGiveEmpty) {
    Bitmap bitmap(7, 3);
    ASSERT_FALSE(bitmap.empty());
    EXPECT_EQ(bitmap.width(), 7);
    EXPECT_EQ(bitmap.height(), 3);
    EXPECT_TRUE(inkOf(bitmap).empty());
    EXPECT_GE(bitmap.stride(), 7 * 4);
    // Valid columns are 0 to 6, so these two reads fall just outside on either side and must give
    // 0 instead of touching other memory.
    EXPECT_EQ(bitmap.pixel(7, 0), 0u);
    EXPECT_EQ(bitmap.pixel(-1, 0), 0u);

    // Spelling out the first pair fixes the element type, which lets the others be plain braces.
    // Drawing on the empty bitmap must be a harmless no-op.
    for (auto [width, height] : {std::pair{0, 5}, {5, 0}, {-3, 5}}) {
        Bitmap none(width, height);
        EXPECT_TRUE(none.empty());
        EXPECT_EQ(none.pixelData(), nullptr);
        Graphics graphics(none);
        EXPECT_TRUE(graphics.empty());
        graphics.fillRect({0, 0, 5, 5}, SolidBrush{WHITE});
    }
}

TEST(CanvasBitmapTest, SavedPngDecodesToTheSamePixels) {
    Bitmap bitmap = filled(40, 20, 0xFF336699);
    {
        Graphics graphics(bitmap);
        graphics.fillRect({10, 5, 10, 10}, SolidBrush{0x80FF0000});
    }
    Bitmap translucent = filled(4, 4, 0x80204060);
    auto path = tempFile("back_buffer.png");
    ASSERT_TRUE(bitmap.savePng(path.wstring()));
    std::vector<unsigned char> bytes = readFile(path);
    // Removed before the assertions below, so that a failing one leaves no file behind.
    std::filesystem::remove(path);
    // A PNG signature is 8 bytes long with 'P' as its second, so the file must hold more than the
    // signature.
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(bytes[1], 'P');

    Bitmap decoded = platform::decodePng(bytes);
    ASSERT_EQ(decoded.width(), 40);
    ASSERT_EQ(decoded.height(), 20);
    EXPECT_EQ(pixelsOf(decoded), pixelsOf(bitmap));
    EXPECT_EQ(decoded.pixel(0, 0), 0xFF336699u);

    // Straight colours of a translucent pixel survive premultiplication.
    Argb pixel = translucent.pixel(1, 1);
    EXPECT_EQ(pixel >> 24, 0x80u);
    // Red 0x20 is 32; multiplied by alpha 128 / 255 it is about 16.06, and 16 divided back gives
    // 31.9. Eight-bit storage can therefore cost a step, hence the tolerance of 1.
    EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), 0x20, 1);
    EXPECT_NEAR(static_cast<int>(pixel & 0xFF), 0x60, 1);

    EXPECT_FALSE(bitmap.savePng(L"/nonexistent-directory/x.png"));
}

TEST(CanvasBitmapTest, BytesThatAreNotAPngDecodeToAnEmptyBitmap) {
    auto path = tempFile("small.png");
    ASSERT_TRUE(filled(8, 8, BLACK).savePng(path.wstring()));
    std::vector<unsigned char> png = readFile(path);
    std::filesystem::remove(path);

    // Half a PNG still has a valid signature and header, so this case demands an empty result
    // rather than a partly decoded picture.
    std::vector<unsigned char> truncated(png.begin(), png.begin() + png.size() / 2);
    std::vector<unsigned char> garbage(100, 0x5A);
    for (const auto& bytes : {std::vector<unsigned char>(), truncated, garbage}) {
        EXPECT_TRUE(platform::decodePng(bytes).empty());
    }
}

TEST(CanvasBitmapTest, ScalingKeepsEdgesOpaqueAndColoursInPlace) {
    // Left half red, right half blue, scaled from 60 x 60 to 26 x 26.
    Bitmap source = filled(60, 60, 0xFFFF0000);
    {
        Graphics graphics(source);
        graphics.fillRect({30, 0, 30, 60}, SolidBrush{0xFF0000FF});
    }
    Bitmap scaled = platform::scaleBitmap(source, 26, 26);
    ASSERT_EQ(scaled.width(), 26);
    ASSERT_EQ(scaled.height(), 26);
    // A filter that mixed in transparent pixels from beyond the source would lower the alpha here
    // first, at the corners.
    for (auto [x, y] : {std::pair{0, 0}, {25, 0}, {0, 25}, {25, 25}}) {
        EXPECT_EQ(scaled.pixel(x, y) >> 24, 0xFFu) << x << "," << y;
    }
    // The seam at source column 30 lands at 30 * 26 / 60 = 13. Columns 2 and 23 are far enough
    // from it to keep pure colours whatever the filter blends around the seam.
    EXPECT_EQ(scaled.pixel(2, 13), 0xFFFF0000u);
    EXPECT_EQ(scaled.pixel(23, 13), 0xFF0000FFu);
    EXPECT_TRUE(platform::scaleBitmap(source, 0, 26).empty());
    EXPECT_TRUE(platform::scaleBitmap(Bitmap(), 26, 26).empty());
}

TEST(CanvasDrawingTest, CachedPicturesAreDrawnUnscaledAndBlended) {
    Bitmap picture = filled(3, 2, 0x80FFFFFF);
    platform::CachedBitmap translucent = platform::cacheBitmap(picture);
    platform::CachedBitmap opaque = platform::cacheBitmap(filled(2, 2, 0xFF00FF00));
    ASSERT_EQ(translucent.width(), 3);
    ASSERT_EQ(translucent.height(), 2);
    EXPECT_TRUE(platform::cacheBitmap(Bitmap()).empty());

    Bitmap target = filled(10, 10, BLACK);
    Graphics graphics(target);
    graphics.drawCached(translucent, 4, 5);
    graphics.drawCached(opaque, 0, 0);
    graphics.drawCached(platform::CachedBitmap(), 0, 0);

    // The 3 x 2 picture at (4, 5) covers columns 4 to 6 and rows 5 to 6, and the 2 x 2 one starts
    // at the origin, so the joint box runs from 0 to 6 both ways. Any scaling would move its far
    // edges.
    Ink ink = inkOf(target, BLACK);
    EXPECT_EQ(ink.left, 0);
    EXPECT_EQ(ink.top, 0);
    EXPECT_EQ(ink.right, 6);
    EXPECT_EQ(ink.bottom, 6);
    EXPECT_EQ(target.pixel(1, 1), 0xFF00FF00u);
    EXPECT_EQ(target.pixel(2, 2), BLACK);
    Argb blended = target.pixel(4, 5);
    EXPECT_EQ(blended >> 24, 0xFFu);
    // White at alpha 128 over black gives 255 * 128 / 255 = 128.
    EXPECT_NEAR(static_cast<int>(blended & 0xFF), 128, 1);
}

TEST(CanvasDrawingTest, FillsCoverPixelsWhoseCentresAreInside) {
    struct Case {
        RectF rect;
        int left, top, right, bottom;  // inclusive pixel bounds expected
    };
    // Pixel x has its centre at x + 0.5. In the third case the span from 0.4 to 2.6 holds the
    // centres 0.5, 1.5 and 2.5, so columns 0 to 2 are filled although the outer two are only
    // partly covered.
    const Case cases[] = {
        {{2, 3, 4, 5}, 2, 3, 5, 7},
        {{627.75f - 620, 1, 3, 2}, 8, 1, 10, 2},  // starts at the pixel after 7.75
        {{0.4f, 0.4f, 2.2f, 2.2f}, 0, 0, 2, 2},
        {{2.3f, 1, 0.4f, 1}, 2, 1, 2, 1},  // narrower than a pixel, over its centre
    };
    for (const Case& c : cases) {
        Bitmap bitmap(20, 10);
        Graphics graphics(bitmap);
        graphics.fillRectF(c.rect, SolidBrush{WHITE});
        Ink ink = inkOf(bitmap);
        EXPECT_EQ(ink.left, c.left) << c.rect.x;
        EXPECT_EQ(ink.top, c.top) << c.rect.x;
        EXPECT_EQ(ink.right, c.right) << c.rect.x;
        EXPECT_EQ(ink.bottom, c.bottom) << c.rect.x;
    }

    // A translucent brush blends: black at alpha 125 over white.
    Bitmap bitmap = filled(4, 4, WHITE);
    Graphics graphics(bitmap);
    graphics.fillRect({0, 0, 4, 4}, SolidBrush{0x7D000000});
    EXPECT_NEAR(static_cast<int>(bitmap.pixel(1, 1) & 0xFF), 255 - 125, 1);
    EXPECT_EQ(bitmap.pixel(1, 1) >> 24, 0xFFu);
}

TEST(CanvasDrawingTest, PolygonUsesTheEvenOddRule) {
    // One path around an outer square and then, in the same direction, an inner one:
    // the nonzero rule would fill the inner square, the even-odd rule leaves a hole.
    const platform::PointF points[] = {{2, 2}, {22, 2}, {22, 22}, {2, 22}, {2, 2},
                                       {8, 8}, {16, 8}, {16, 16}, {8, 16}, {8, 8}};
    // The path passes from (2, 2) to (8, 8) and closes back along the same segment, so the two
    // crossings cancel and the link leaves no mark.
    Bitmap bitmap(30, 30);
    Graphics graphics(bitmap);
    graphics.fillPolygon(points, SolidBrush{WHITE});
    // Going right from (20, 12) crosses one edge, so it is filled; from (12, 12) it crosses the
    // inner and the outer edge, an even count, so it stays clear.
    EXPECT_EQ(bitmap.pixel(4, 4), WHITE);
    EXPECT_EQ(bitmap.pixel(20, 12), WHITE);
    EXPECT_EQ(bitmap.pixel(12, 12), 0u);
    EXPECT_EQ(bitmap.pixel(25, 25), 0u);
}

TEST(CanvasDrawingTest, LineCoversOnePixelColumnWithBothEnds) {
    Bitmap bitmap(10, 12);
    Graphics graphics(bitmap);
    graphics.drawLine(platform::Pen{WHITE, 1.0f}, 5, 2, 5, 8);
    // Rows 2 to 8 are seven pixels for a length of six, as the end point is drawn too. The line
    // must also not spread over columns 4 and 5.
    Ink ink = inkOf(bitmap);
    EXPECT_EQ(ink.left, 5);
    EXPECT_EQ(ink.right, 5);
    EXPECT_EQ(ink.top, 2);
    EXPECT_EQ(ink.bottom, 8);
}

TEST(CanvasFontTest, PrivateFontsComeFromMemory) {
    platform::FontCollection collection;
    EXPECT_FALSE(collection.firstFamily().has_value());
    std::vector<unsigned char> garbage(4096, 0x42);
    EXPECT_FALSE(collection.addFont(garbage));
    EXPECT_FALSE(collection.addFont({}));
    // Rejected bytes must leave the collection as it was, and the same collection must still
    // accept a real font afterwards.
    EXPECT_FALSE(collection.firstFamily().has_value());

    EXPECT_TRUE(collection.addFont(resourceBytes(BOLD_FONT)));
    ASSERT_TRUE(collection.firstFamily().has_value());
    EXPECT_EQ(collection.firstFamily()->name(), L"Titillium Web");

    EXPECT_TRUE(platform::Font().empty());
    EXPECT_TRUE(platform::Font(titillium(), 0, platform::FontStyle::Regular).empty());
    EXPECT_FLOAT_EQ(textFont(16.8f).size(), 16.8f);
}

TEST(CanvasFontTest, TextUsesThePrivateFaceNotTheSystemDefault) {
    // A family nobody has falls back to the system's default face.
    const RectF rect{0, 0, 300, 60};
    Bitmap privateFace = textPicture(L"Launcher", rect, {});
    Bitmap fallback(300, 200);
    Graphics graphics(fallback);
    graphics.drawText(
        L"Launcher",
        platform::Font(platform::FontFamily(L"No Such Family"), 20, platform::FontStyle::Regular),
        rect, {}, SolidBrush{WHITE});
    // A fallback that drew nothing would also differ from the private face, so it must first be
    // shown to have drawn something.
    ASSERT_FALSE(inkOf(fallback).empty());
    EXPECT_NE(pixelsOf(privateFace), pixelsOf(fallback));
}

// Text keeps a margin of a sixth of the font size inside both sides of its rectangle
// (3.3 pixels at 20).
TEST(CanvasTextTest, HorizontalAlignmentPlacesTextInTheRectangle) {
    // The rectangle spans 20 to 280, so text should start near 20 + 3.3 = 23.3, end near 280 - 3.3
    // = 276.7, or centre on 150. The tolerance of 3 allows for the space glyphs keep at their
    // sides.
    const RectF rect{20, 0, 260, 200};
    Ink near = inkOf(textPicture(L"Loading", rect, {TextAlign::Near}));
    Ink centre = inkOf(textPicture(L"Loading", rect, {TextAlign::Center}));
    Ink far = inkOf(textPicture(L"Loading", rect, {TextAlign::Far}));
    ASSERT_FALSE(near.empty());
    EXPECT_NEAR(near.left, 23.3, 3);
    EXPECT_NEAR(centre.centreX(), 150, 3);
    EXPECT_NEAR(far.right, 276.7, 3);
    // Same text, same width.
    EXPECT_EQ(near.right - near.left, far.right - far.left);
}

TEST(CanvasTextTest, LineAlignmentPlacesTheBlockVertically) {
    // The rectangle spans rows 10 to 190, with its middle at 100. The second alignment in the
    // format is the vertical one.
    const RectF rect{0, 10, 300, 180};
    Ink top = inkOf(textPicture(L"Status", rect, {TextAlign::Near, TextAlign::Near}));
    Ink middle = inkOf(textPicture(L"Status", rect, {TextAlign::Near, TextAlign::Center}));
    Ink bottom = inkOf(textPicture(L"Status", rect, {TextAlign::Near, TextAlign::Far}));
    EXPECT_GE(top.top, 10);
    EXPECT_LT(top.bottom, 45);
    EXPECT_NEAR(middle.centreY(), 100, 6);
    EXPECT_LE(bottom.bottom, 190);
    EXPECT_GT(bottom.top, 150);
}

TEST(CanvasTextTest, TextWrapsAtTheWidthUnlessNoWrapIsSet) {
    const std::wstring text = L"several words that cannot fit on one short line";
    // A height of 0 sets no limit: the wrapped lines must still appear below the rectangle's top.
    // The right edge is 10 + 120 = 130.
    const RectF narrow{10, 10, 120, 0};
    Ink wrapped = inkOf(textPicture(text, narrow, {}, 400, 300));
    Ink single = inkOf(
        textPicture(text, narrow, {TextAlign::Near, TextAlign::Near, TextWrap::NoWrap}, 400, 300));
    EXPECT_LE(wrapped.right, 130 + 2);
    EXPECT_GT(wrapped.bottom - wrapped.top, 3 * 20);
    EXPECT_GT(single.right, 200);
    EXPECT_LT(single.bottom - single.top, 2 * 20);

    // No-wrap text keeps its alignment: right aligned text ends at the right edge.
    Ink right = inkOf(textPicture(L"50%", {0, 0, 300, 40},
                                  {TextAlign::Far, TextAlign::Center, TextWrap::NoWrap}));
    EXPECT_NEAR(right.right, 296.7, 3);
}

// At 60 pixels the margin is 10 pixels: far more than any glyph's side bearing.
TEST(CanvasTextTest, MarginsOfASixthOfTheSizeKeepTextOffTheEdges) {
    const platform::Font big = textFont(60);
    struct MarginCase {
        RectF rect;
        TextFormat format;
        int inkLeftMin, inkLeftMax, inkRightMin, inkRightMax;
    };
    // Near text starts at 100 + 10 = 110 and Far text ends at 500 - 10 = 490, each with a few
    // pixels of slack; 0 to 600 spans the whole bitmap and leaves that side unchecked. In the last
    // two cases the rectangle has no width, so its x is the anchor and the margin still applies.
    const MarginCase cases[] = {
        {{100, 0, 400, 100}, {TextAlign::Near}, 109, 116, 0, 600},
        {{100, 0, 400, 100}, {TextAlign::Far}, 0, 600, 484, 491},
        {{100, 0, 400, 100},
         {TextAlign::Near, TextAlign::Near, TextWrap::NoWrap},
         109,
         116,
         0,
         600},
        {{100, 0, 0, 0}, {TextAlign::Near, TextAlign::Near, TextWrap::NoWrap}, 109, 116, 0, 600},
        {{500, 0, 0, 0}, {TextAlign::Far, TextAlign::Near, TextWrap::NoWrap}, 0, 600, 484, 491},
    };
    for (const MarginCase& c : cases) {
        Bitmap bitmap(600, 100);
        Graphics graphics(bitmap);
        graphics.drawText(L"HIH", big, c.rect, c.format, SolidBrush{WHITE});
        Ink ink = inkOf(bitmap);
        ASSERT_FALSE(ink.empty());
        EXPECT_GE(ink.left, c.inkLeftMin) << c.rect.x;
        EXPECT_LE(ink.left, c.inkLeftMax) << c.rect.x;
        EXPECT_GE(ink.right, c.inkRightMin) << c.rect.x;
        EXPECT_LE(ink.right, c.inkRightMax) << c.rect.x;
    }
}

TEST(CanvasTextTest, TextFromAPointStartsThereAndIsNotClipped) {
    Bitmap bitmap(300, 60);
    Graphics graphics(bitmap);
    graphics.drawText(L"Tavrin Launcher", textFont(), platform::PointF{3, -1}, SolidBrush{WHITE});
    Ink ink = inkOf(bitmap);
    ASSERT_FALSE(ink.empty());
    // Text drawn from a point gets the same margin as text in a rectangle: 3 + 20 / 6 = 6.3.
    EXPECT_NEAR(ink.left, 3 + 20 / 6.0, 3);
    EXPECT_LT(ink.top, 12);
    EXPECT_GT(ink.right, 80);
}

TEST(CanvasTextTest, TextEndsAtNulAndEmptyToolsDrawNothing) {
    const RectF rect{0, 0, 300, 100};
    // The explicit length of 7 keeps the NUL and "def" in the string; without it the constructor
    // would stop at the NUL and the test would compare equal inputs.
    EXPECT_EQ(pixelsOf(textPicture(std::wstring(L"abc\0def", 7), rect, {})),
              pixelsOf(textPicture(L"abc", rect, {})));

    Bitmap bitmap(50, 50);
    Graphics graphics(bitmap);
    graphics.drawText(L"abc", platform::Font(), rect, {}, SolidBrush{WHITE});
    graphics.drawText(L"", textFont(), rect, {}, SolidBrush{WHITE});
    EXPECT_TRUE(inkOf(bitmap).empty());
}

TEST(CanvasTextTest, CyrillicFallsBackToASystemFace) {
    const RectF rect{0, 0, 300, 60};
    Bitmap greeting = textPicture(L"Повторить попытку", rect, {});
    Bitmap other = textPicture(L"Ошибка обновления", rect, {});
    ASSERT_FALSE(inkOf(greeting).empty());
    EXPECT_NE(pixelsOf(greeting), pixelsOf(other));

    // A letter is drawn as itself, not as the box shown for a missing glyph (an
    // unassigned code point), and two letters differ from each other.
    Bitmap zhe = textPicture(L"Ж", rect, {});
    Bitmap de = textPicture(L"Д", rect, {});
    Bitmap missing = textPicture(L"\u0378", rect, {});
    // All three pairs are compared, because two letters could differ while one of them is still
    // the missing-glyph box.
    EXPECT_NE(pixelsOf(zhe), pixelsOf(missing));
    EXPECT_NE(pixelsOf(zhe), pixelsOf(de));
    EXPECT_NE(pixelsOf(de), pixelsOf(missing));
}

}  // namespace
