/*
 * Checks the loading of pictures and fonts by resource id, and the drawing canvas built from them.
 * The tests climb from single pictures through loadResources, which gathers the button faces and
 * fonts, to createCanvas, which needs those fonts and throws without them. Expected sizes at the
 * small scale are the stored sizes of the table times 480/1080, cut to whole pixels. Pixel checks
 * look at alpha and colour limits instead of whole images.
 */
#include "ui/graphics_resources.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "resources/resources.h"

namespace {

// The window scale at the smallest window, H = 480, in single precision.
const float SMALL_SCALE = 480 / 1080.0f;

// Serves for stored sizes and, in the scaling test, for the sizes expected after scaling.
struct PictureSize {
    int id;
    int width;
    int height;
};

// Every picture of the table with its stored size.
const PictureSize PICTURES[] = {
    {152, 1920, 1080}, {156, 60, 60},   {157, 60, 60},   {158, 60, 60},   {159, 60, 60},
    {160, 60, 60},     {161, 60, 60},   {167, 112, 112}, {168, 448, 254}, {169, 448, 254},
    {170, 448, 254},   {171, 448, 254}, {172, 60, 60},   {173, 60, 60},   {174, 60, 60},
    {175, 60, 60},     {176, 60, 60},   {177, 60, 60},   {178, 60, 60},   {179, 60, 60},
    {180, 60, 60},     {181, 60, 60},   {182, 60, 60},   {183, 60, 60},   {184, 60, 60},
    {185, 60, 60},     {186, 60, 60},   {187, 680, 208}, {188, 680, 208}, {189, 60, 60},
    {190, 60, 60},     {191, 60, 60},   {192, 60, 60},   {193, 60, 60},   {194, 60, 60},
};

// Reads the top byte of each pixel, which is its alpha; a bitmap without pixels gives 0.
int maxAlpha(const platform::Bitmap& bitmap) {
    int most = 0;
    for (int y = 0; y < bitmap.height(); ++y) {
        for (int x = 0; x < bitmap.width(); ++x) {
            most = std::max(most, static_cast<int>(bitmap.pixel(x, y) >> 24));
        }
    }
    return most;
}

// The straight colour of the most opaque pixel.
platform::Argb mostOpaquePixel(const platform::Bitmap& bitmap) {
    platform::Argb best = 0;
    for (int y = 0; y < bitmap.height(); ++y) {
        for (int x = 0; x < bitmap.width(); ++x) {
            // The comparison is strict, so the first pixel in row order wins a tie, and a fully
            // transparent picture gives 0.
            if ((bitmap.pixel(x, y) >> 24) > (best >> 24)) {
                best = bitmap.pixel(x, y);
            }
        }
    }
    return best;
}

TEST(GraphicsResourcesTest, EveryPictureDecodesAtItsStoredSizeAtFullScale) {
    for (const PictureSize& picture : PICTURES) {
        platform::Bitmap bitmap = loadScaledPicture(picture.id, 1.0f, 1.0f);
        // An empty bitmap ends the whole test here, so the pictures after it in the table are not
        // looked at.
        ASSERT_FALSE(bitmap.empty()) << picture.id;
        EXPECT_EQ(bitmap.width(), picture.width) << picture.id;
        EXPECT_EQ(bitmap.height(), picture.height) << picture.id;
    }
}

TEST(GraphicsResourcesTest, SmallWindowScaleFollowsTheLongerSide) {
    const PictureSize scaled[] = {
        {156, 26, 26},  {167, 49, 49},   {168, 199, 112},
        {187, 302, 92}, {152, 853, 479},  // one pixel shorter than the 480-pixel window
    };
    // The values fit cutting the longer side to whole pixels and deriving the shorter one from it.
    // For 1920 x 1080, 1920 * 480 / 1080 = 853.3 gives 853, and 1080 * 853 / 1920 = 479.8 gives
    // 479, not 480.
    for (const PictureSize& picture : scaled) {
        platform::Bitmap bitmap = loadScaledPicture(picture.id, SMALL_SCALE, SMALL_SCALE);
        EXPECT_EQ(bitmap.width(), picture.width) << picture.id;
        EXPECT_EQ(bitmap.height(), picture.height) << picture.id;
    }
}

TEST(GraphicsResourcesTest, MissingPictureGivesAnEmptyBitmapThatDrawsNothing) {
    platform::Bitmap missing = loadScaledPicture(9999, 1.0f, 1.0f);
    EXPECT_TRUE(missing.empty());
    // An empty bitmap is valid input for makeCachedPicture and stays empty, so a caller can pass
    // on a failed load unchecked.
    EXPECT_TRUE(makeCachedPicture(missing).empty());
    // A font is not a picture.
    EXPECT_TRUE(loadScaledPicture(REGULAR_FONT, 1.0f, 1.0f).empty());
}

TEST(GraphicsResourcesTest, PicturesLookAsDescribed) {
    // The background is opaque, also after scaling, at its edges too.
    platform::Bitmap background = loadScaledPicture(BACKGROUND_PICTURE, SMALL_SCALE, SMALL_SCALE);
    // Column 852 and row 478 are the last of the 853 x 479 picture. Scaling that mixes in
    // transparent pixels from beyond the border would show up at these corners as alpha below
    // 0xFF.
    for (auto [x, y] : {std::pair{0, 0}, {852, 0}, {0, 478}, {852, 478}, {400, 240}}) {
        EXPECT_EQ(background.pixel(x, y) >> 24, 0xFFu) << x << "," << y;
    }

    // Icons: a white glyph on a transparent ground; the pressed face is grey.
    platform::Bitmap normal = loadScaledPicture(CLOSE_PICTURES, 1.0f, 1.0f);
    EXPECT_EQ(normal.pixel(0, 0), 0u);
    EXPECT_EQ(mostOpaquePixel(normal), 0xFFFFFFFFu);
    // The faces of a button have neighbouring ids; the pressed one is two after the first.
    platform::Bitmap pressed = loadScaledPicture(CLOSE_PICTURES + 2, 1.0f, 1.0f);
    platform::Argb grey = mostOpaquePixel(pressed);
    // Blue and red are each allowed 4 steps around 80, enough for small decoding differences but
    // not for a white glyph.
    EXPECT_NEAR(static_cast<int>(grey & 0xFF), 80, 4);
    EXPECT_NEAR(static_cast<int>((grey >> 16) & 0xFF), 80, 4);

    // Faded flags stay below their alpha limit; full flags are opaque.
    const std::pair<int, int> flags[] = {
        {RU_FLAG_PICTURES, 179}, {CN_FLAG_PICTURES, 128}, {KR_FLAG_PICTURES, 128}};
    // Each id names the faded flag and the next id the full one.
    for (auto [id, limit] : flags) {
        int faded = maxAlpha(loadScaledPicture(id, 1.0f, 1.0f));
        EXPECT_LE(faded, limit) << id;
        // The lower limit, 89 for 179 and 64 for 128, catches a blank picture, whose highest alpha
        // of 0 would satisfy the upper limit alone.
        EXPECT_GT(faded, limit / 2) << id;
        EXPECT_EQ(maxAlpha(loadScaledPicture(id + 1, 1.0f, 1.0f)), 255) << id + 1;
    }
}

TEST(GraphicsResourcesTest, FontResourcesLoadIntoPrivateCollections) {
    platform::FontCollection regular;
    EXPECT_TRUE(loadFontResource(regular, REGULAR_FONT));
    // Must be fatal, because the next line dereferences the optional.
    ASSERT_TRUE(regular.firstFamily().has_value());
    EXPECT_EQ(regular.firstFamily()->name(), L"Titillium Web");

    platform::FontCollection other;
    // Neither an unknown id nor the id of a picture may load, and a failed load must leave the
    // collection without a family.
    EXPECT_FALSE(loadFontResource(other, 9999));
    EXPECT_FALSE(loadFontResource(other, BACKGROUND_PICTURE));
    EXPECT_FALSE(other.firstFamily().has_value());
}

TEST(GraphicsResourcesTest, LoadResourcesGivesTitleFacesAndFonts) {
    Resources resources = loadResources(SMALL_SCALE);
    EXPECT_EQ(resources.title, L"Tavrin Launcher");
    // At this scale 680 x 208 becomes 302 x 92, and the 112-pixel marker becomes 49.
    EXPECT_EQ(resources.cardPicture.width(), 302);
    EXPECT_EQ(resources.cardHoverPicture.height(), 92);
    EXPECT_EQ(resources.progressMarker.width(), 49);
    EXPECT_TRUE(resources.regularFonts.firstFamily().has_value());
    EXPECT_TRUE(resources.boldFonts.firstFamily().has_value());

    // These eleven buttons use the 60-pixel icons, which come out at 26. The play button is
    // checked apart because its pictures are 448 wide and come out at 199.
    const ButtonFaces* buttons[] = {
        &resources.ruRegionButton, &resources.krRegionButton,     &resources.cnRegionButton,
        &resources.closeButton,    &resources.menuButton,         &resources.minimizeButton,
        &resources.repairItem,     &resources.optionsItem,        &resources.continueAnywaysButton,
        &resources.retryButton,    &resources.retryElevatedButton};
    for (const ButtonFaces* faces : buttons) {
        for (const auto* face :
             {&faces->normal, &faces->hover, &faces->pressed, &faces->disabled}) {
            EXPECT_EQ(face->width(), 26);
            EXPECT_EQ(face->height(), 26);
        }
    }
    EXPECT_EQ(resources.playButton.disabled.width(), 199);

    // A region flag lights up only when pressed; the close button's disabled face is
    // its normal one, the gear's is its pressed one.
    const ButtonFaces& ru = resources.ruRegionButton;
    // impl() is compared instead of pixels: equal values mean that two faces share one picture,
    // not that two pictures look alike.
    EXPECT_EQ(ru.hover.impl(), ru.normal.impl());
    EXPECT_EQ(ru.disabled.impl(), ru.normal.impl());
    EXPECT_NE(ru.pressed.impl(), ru.normal.impl());
    EXPECT_EQ(resources.closeButton.disabled.impl(), resources.closeButton.normal.impl());
    EXPECT_EQ(resources.menuButton.disabled.impl(), resources.menuButton.pressed.impl());
    EXPECT_NE(resources.playButton.disabled.impl(), resources.playButton.pressed.impl());
}

TEST(GraphicsResourcesTest, CanvasNeedsBothFontFamilies) {
    Resources resources;
    try {
        createCanvas(resources, 853, 480, 9);
        // FAIL returns from the test and throws nothing, so the catch below does not swallow it.
        // An exception of another type also fails the test.
        FAIL() << "no exception";
    } catch (const std::logic_error& error) {
        EXPECT_EQ(std::string(error.what()), "No font!");
    }
    // With the regular family present the same call gets one check further and stops at the bold
    // one, which fixes the order of the two checks.
    ASSERT_TRUE(loadFontResource(resources.regularFonts, REGULAR_FONT));
    try {
        createCanvas(resources, 853, 480, 9);
        FAIL() << "no exception";
    } catch (const std::logic_error& error) {
        EXPECT_EQ(std::string(error.what()), "No bold font!");
    }
}

TEST(GraphicsResourcesTest, CanvasHoldsBackBufferFontsAndBackground) {
    Resources resources = loadResources(SMALL_SCALE);
    Canvas canvas = createCanvas(resources, 853, 480, 9);
    EXPECT_EQ(canvas.backBuffer.width(), 853);
    EXPECT_EQ(canvas.backBuffer.height(), 480);
    EXPECT_FALSE(canvas.graphics.empty());
    EXPECT_FLOAT_EQ(canvas.baseFont.size(), 9.0f);
    // The product is formed in double and then narrowed, as 9 * 0.8 is not exact in either type;
    // the result is about 7.2.
    EXPECT_FLOAT_EQ(canvas.smallFont.size(), static_cast<float>(9 * 0.8));
    // Two and a half times the base size of 9.
    EXPECT_FLOAT_EQ(canvas.headlineFont.size(), 22.5f);
    EXPECT_EQ(canvas.background.width(), 853);
    EXPECT_EQ(canvas.background.height(), 479);
    // The top byte is the alpha: 0x7D is 125 of 255 on black, and the pen's 0x96 is 150 on white.
    EXPECT_EQ(canvas.panelShadeBrush.colour, 0x7D000000u);
    EXPECT_EQ(canvas.separatorPen.colour, 0x96FFFFFFu);
    EXPECT_EQ(canvas.centeredFormat.align, platform::TextAlign::Center);
    EXPECT_EQ(canvas.rightMiddleFormat.align, platform::TextAlign::Far);
    EXPECT_EQ(canvas.rightMiddleFormat.lineAlign, platform::TextAlign::Center);
    EXPECT_EQ(canvas.handCursor, platform::Cursor::Hand);

    // The canvas draws into its back buffer, also after being moved: the background
    // covers all but the last row, and text in the regular font changes pixels.
    Canvas moved = std::move(canvas);
    moved.graphics.drawCached(moved.background, 0, 0);
    EXPECT_EQ(moved.backBuffer.pixel(400, 478) >> 24, 0xFFu);
    // Row 479 lies below the 479-pixel background and still holds the 0 of a fresh back buffer.
    EXPECT_EQ(moved.backBuffer.pixel(400, 479), 0u);
    std::vector<platform::Argb> before;
    // Row 20 is the middle of the 40-pixel text box, where a vertically centred line has to cross
    // it.
    for (int x = 0; x < 200; ++x) {
        before.push_back(moved.backBuffer.pixel(x, 20));
    }
    moved.graphics.drawText(L"Initializing...", moved.baseFont, platform::RectF{0, 0, 200, 40},
                            moved.centeredFormat, moved.whiteBrush);
    int changed = 0;
    for (int x = 0; x < 200; ++x) {
        changed += moved.backBuffer.pixel(x, 20) != before[x] ? 1 : 0;
    }
    // More than 10 of the 200 pixels must differ: enough to prove that text was drawn without
    // depending on the exact shape of its glyphs.
    EXPECT_GT(changed, 10);
}

}  // namespace
