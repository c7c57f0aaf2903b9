/*
 * Turns the compiled-in pictures, title and fonts into the material the painter draws with.
 * loadResources runs first: it loads the background and the fonts on two worker threads and the
 * rest on the calling thread, and waits for both workers before it returns. Button faces and the
 * progress marker are cached there, while the card plates and the background leave it as plain
 * bitmaps. createCanvas then takes the background out of that Resources and caches it. A missing
 * font surfaces there, as an exception.
 */
#include "ui/graphics_resources.h"

#include <cstdint>
#include <future>
#include <stdexcept>

#include "resources/resources.h"

namespace {

// The title is cut to at most this many characters.
constexpr std::size_t TITLE_MAX_LENGTH = 127;

// Scaled faces of a button: pictures `normalId`, `hoverId`, `pressedId` and
// `disabledId`; a face that repeats an id shares its cached picture.
ButtonFaces loadFaces(float scale, int normalId, int hoverId, int pressedId, int disabledId) {
    auto load = [scale](int id) { return makeCachedPicture(loadScaledPicture(id, scale, scale)); };
    ButtonFaces faces;
    faces.normal = load(normalId);
    faces.hover = hoverId == normalId ? faces.normal : load(hoverId);
    faces.pressed = pressedId == normalId ? faces.normal : load(pressedId);
    // The disabled id is compared with the normal and pressed ids only. With ids 10, 11, 12 and
    // 12, three pictures are loaded and disabled takes the handle of pressed, so pressed has to be
    // filled in before this.
    if (disabledId == normalId) {
        faces.disabled = faces.normal;
    } else if (disabledId == pressedId) {
        faces.disabled = faces.pressed;
    } else {
        faces.disabled = load(disabledId);
    }
    return faces;
}

// An icon of three consecutive pictures; the disabled face is one of them.
ButtonFaces loadIconFaces(float scale, int firstId, int disabledId) {
    return loadFaces(scale, firstId, firstId + 1, firstId + 2, disabledId);
}

// A region flag: faded for normal, hover and disabled, full only while pressed.
ButtonFaces loadFlagFaces(float scale, int fadedId) {
    return loadFaces(scale, fadedId, fadedId, fadedId + 1, fadedId);
}

struct FontCollections {
    platform::FontCollection regular;
    platform::FontCollection bold;
};

// Draws a word in each family into a scratch bitmap, so that the system loads the
// faces and sets up its text machinery here rather than in the window's first paint.
void warmUpText(const FontCollections& fonts) {
    constexpr float SIZE = 16;
    // One pixel is enough, because only the side effects of drawing count and the bitmap is thrown
    // away. It is declared before graphics, which draws into it, and so outlives it.
    platform::Bitmap scratch(1, 1);
    platform::Graphics graphics(scratch);
    const platform::SolidBrush ink{0xFFFFFFFF};
    if (std::optional<platform::FontFamily> regular = fonts.regular.firstFamily()) {
        graphics.drawText(L"Tavrin", platform::Font(*regular, SIZE, platform::FontStyle::Regular),
                          platform::PointF{0, 0}, ink);
    }
    if (std::optional<platform::FontFamily> bold = fonts.bold.firstFamily()) {
        graphics.drawText(L"Tavrin", platform::Font(*bold, SIZE, platform::FontStyle::Bold),
                          platform::PointF{0, 0}, ink);
    }
}

// Both collections, ready for drawing; whether they hold a family is checked by
// createCanvas.
FontCollections loadFonts() {
    FontCollections fonts;
    loadFontResource(fonts.regular, REGULAR_FONT);
    loadFontResource(fonts.bold, BOLD_FONT);
    warmUpText(fonts);
    return fonts;
}

}  // namespace

// The longer side is scaled and truncated first, and the shorter one is derived from that whole
// number, so it can come out a pixel below its own product. At scale 0.25 a 150 x 100 picture gets
// width 37 (from 37.5) and height 24 (37 / 1.5), not 25. A square picture takes the height branch,
// so scaleY decides its size.
platform::Bitmap loadScaledPicture(int resourceId, float scaleX, float scaleY) {
    platform::Bitmap decoded = platform::decodePng(resourceBytes(resourceId));
    // Has to come before the division: a height of zero would give a ratio that cannot be
    // converted to a pixel count.
    if (decoded.empty()) {
        return decoded;
    }
    auto w0 = static_cast<std::uint32_t>(decoded.width());
    auto h0 = static_cast<std::uint32_t>(decoded.height());
    // The products in single precision, the aspect ratio in double precision.
    auto sw = static_cast<int>(static_cast<float>(w0) * scaleX);
    auto sh = static_cast<int>(static_cast<float>(h0) * scaleY);
    double aspect = static_cast<double>(w0) / static_cast<double>(h0);
    if (w0 > h0) {
        sh = static_cast<int>(sw / aspect);
    } else {
        sw = static_cast<int>(sh * aspect);
    }
    return platform::scaleBitmap(decoded, sw, sh);
}

platform::CachedBitmap makeCachedPicture(const platform::Bitmap& bitmap) {
    return platform::cacheBitmap(bitmap);
}

bool loadFontResource(platform::FontCollection& collection, int resourceId) {
    std::span<const unsigned char> bytes = resourceBytes(resourceId);
    if (bytes.empty()) {
        return false;
    }
    return collection.addFont(bytes);
}

Resources loadResources(float scale) {
    std::future<platform::Bitmap> background =
        std::async(std::launch::async, loadScaledPicture, BACKGROUND_PICTURE, scale, scale);
    std::future<FontCollections> fonts = std::async(std::launch::async, loadFonts);
    Resources resources;
    resources.title = std::wstring(resourceString(TITLE_STRING).substr(0, TITLE_MAX_LENGTH));
    resources.cardPicture = loadScaledPicture(CARD_PICTURE, scale, scale);
    resources.cardHoverPicture = loadScaledPicture(CARD_HOVER_PICTURE, scale, scale);

    resources.ruRegionButton = loadFlagFaces(scale, RU_FLAG_PICTURES);
    resources.krRegionButton = loadFlagFaces(scale, KR_FLAG_PICTURES);
    resources.cnRegionButton = loadFlagFaces(scale, CN_FLAG_PICTURES);
    resources.closeButton = loadIconFaces(scale, CLOSE_PICTURES, CLOSE_PICTURES);
    resources.menuButton = loadIconFaces(scale, MENU_PICTURES, MENU_PICTURES + 2);
    resources.minimizeButton = loadIconFaces(scale, MINIMIZE_PICTURES, MINIMIZE_PICTURES);
    resources.playButton =
        loadFaces(scale, PLAY_PICTURE, PLAY_HOVER_PICTURE, PLAY_PRESSED_PICTURE, PLAY_BUSY_PICTURE);
    resources.repairItem = loadIconFaces(scale, REPAIR_PICTURES, REPAIR_PICTURES + 2);
    resources.optionsItem = loadIconFaces(scale, OPTIONS_PICTURES, OPTIONS_PICTURES + 2);
    resources.continueAnywaysButton =
        loadIconFaces(scale, CONTINUE_PICTURES, CONTINUE_PICTURES + 2);
    resources.retryButton = loadIconFaces(scale, RETRY_PICTURES, RETRY_PICTURES + 2);
    // Both retry rows show the same pictures.
    resources.retryElevatedButton = resources.retryButton;

    resources.progressMarker =
        makeCachedPicture(loadScaledPicture(PROGRESS_MARKER_PICTURE, scale, scale));

    // get() waits for the worker and rethrows what it threw. Nothing above reads the background or
    // the fonts, so joining this late lets the small pictures overlap with both.
    resources.backgroundPicture = background.get();
    FontCollections loaded = fonts.get();
    resources.regularFonts = loaded.regular;
    resources.boldFonts = loaded.bold;
    return resources;
}

// Members are built in the order the struct declares them, not in the order of this list. graphics
// needs backBuffer before it, and background is made from the member backgroundPicture, since the
// parameter has been moved from by then; a change to the struct has to keep both orders.
Canvas::Canvas(int width, int height, int baseFontSize, const platform::FontFamily& regularFamily,
               const platform::FontFamily& boldFamily, platform::Bitmap scaledBackground)
    : backBuffer(width, height),
      graphics(backBuffer),
      baseFont(regularFamily, static_cast<float>(baseFontSize), platform::FontStyle::Regular),
      smallFont(regularFamily, static_cast<float>(baseFontSize * 0.8),
                platform::FontStyle::Regular),
      headlineFont(boldFamily, static_cast<float>(baseFontSize * 2.5), platform::FontStyle::Bold),
      backgroundPicture(std::move(scaledBackground)),
      background(makeCachedPicture(backgroundPicture)) {}

Canvas createCanvas(Resources& resources, int width, int height, int baseFontSize) {
    std::optional<platform::FontFamily> regular = resources.regularFonts.firstFamily();
    if (!regular) {
        throw std::logic_error("No font!");
    }
    std::optional<platform::FontFamily> bold = resources.boldFonts.firstFamily();
    if (!bold) {
        throw std::logic_error("No bold font!");
    }
    // The move comes after both font checks, so resources keeps its background when an exception
    // is thrown. After a successful call the bitmap has been moved out, so a second canvas needs a
    // fresh loadResources.
    return Canvas(width, height, baseFontSize, *regular, *bold,
                  std::move(resources.backgroundPicture));
}
