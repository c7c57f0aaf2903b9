/*
 * Turns the launcher's window into plain pixel arrays from two sources, the real screen and the
 * program's own painting code, and judges which of two reference pictures the screen matches. A
 * reference is painted from a fresh view after the caller has changed its state, often with the
 * small state helpers at the end. The comparison then counts only pixels where the two references
 * differ, inside an area that the area helpers derive from the layout. Pictures of unequal size
 * give zero counts, which both verdicts reject, so a failed capture reads as "not shown" and not
 * as an error.
 */
#include "tests/e2e/launcher/window_pictures.h"

#include <algorithm>
#include <cstdlib>

#include "platform/process.h"
#include "tests/support/child_process.h"

namespace {

// The references are painted at this size, and compare() rejects a screen picture of any other.
constexpr int WINDOW_WIDTH = 853;
constexpr int WINDOW_HEIGHT = 480;
// A channel may differ this much and still count as the same colour.
constexpr int TOLERANCE = 8;
// Fewer differing pixels than this cannot tell two states apart reliably.
constexpr int MIN_DIFFERING = 20;
// With 100 differing pixels 97 must match; with the minimum of 20 all must, since 19 falls short
// of 19.4.
constexpr double MIN_SHARE = 0.97;
// Another system's drawing strays in two ways: its text rasteriser places glyph edges
// a pixel or two away, and its scaling filter gives pictures other colours. Most
// differing pixels must then find their colour that close, or be nearer in colour to
// the expected picture than to the other.
constexpr int NEARBY = 2;
// Of 100 differing pixels, either 90 must find their colour close by or 80 must be nearer to the
// expected picture.
constexpr double MIN_NEARBY_SHARE = 0.9;
constexpr double MIN_NEARER_SHARE = 0.8;

// Each channel is judged alone: 0x101010 and 0x181818 are near, being 8 apart in each, while
// 0x191010 is not near 0x101010. Bits above the lowest 24 are ignored.
bool near(std::uint32_t a, std::uint32_t b) {
    for (int shift : {0, 8, 16}) {
        const int channelA = static_cast<int>((a >> shift) & 0xFF);
        const int channelB = static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(channelA - channelB) > TOLERANCE) {
            return false;
        }
    }
    return true;
}

// The sum of the three channel differences, from 0 to 765; 0x102030 and 0x112233 are 1 + 2 + 3 = 6
// apart.
int distance(std::uint32_t a, std::uint32_t b) {
    int sum = 0;
    for (int shift : {0, 8, 16}) {
        sum +=
            std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    }
    return sum;
}

// Whether the screen shows `colour` within NEARBY pixels of (x, y).
bool showsNearby(const Picture& screen, int x, int y, std::uint32_t colour) {
    // Looks at up to 25 pixels, a square of 5 by 5. The bounds test comes before at(), which does
    // not check its index.
    for (int dy = -NEARBY; dy <= NEARBY; ++dy) {
        for (int dx = -NEARBY; dx <= NEARBY; ++dx) {
            const int sx = x + dx;
            const int sy = y + dy;
            if (sx >= 0 && sy >= 0 && sx < screen.width && sy < screen.height &&
                near(screen.at(sx, sy), colour)) {
                return true;
            }
        }
    }
    return false;
}

std::unique_ptr<WindowView> buildView(UpdateStatus& status) {
    // The launcher runs as the same user as the test, so with the same rights.
    const Elevation elevation = platform::isElevated() ? Elevation::Elevated : Elevation::Normal;
    auto view = std::make_unique<WindowView>(WINDOW_WIDTH, WINDOW_HEIGHT, elevation, status);
    view->loadResources();
    view->computeLayout();
    view->createCanvas();
    // The region file of the test's own directory is no part of the state drawn.
    for (Button* flag : {&view->ruRegionButton, &view->cnRegionButton, &view->krRegionButton}) {
        flag->pressed = false;
    }
    return view;
}

}  // namespace

Picture captureScreen(const Rect& frame) {
    // Width, height and offsets in the X11 form, such as 853x480+100+50 for a window whose corner
    // is at (100, 50).
    const std::string geometry = std::to_string(frame.width()) + "x" +
                                 std::to_string(frame.height()) + "+" + std::to_string(frame.left) +
                                 "+" + std::to_string(frame.top);
    ChildResult result =
        runChild("/usr/bin/import", {"-window", "root", "-crop", geometry, "-depth", "8", "rgb:-"},
                 {}, {}, std::chrono::seconds(20));
    Picture picture;
    const std::size_t count = static_cast<std::size_t>(frame.width()) * frame.height();
    // Raw output has three bytes a pixel and no header, so 853 x 480 needs exactly 1228320 bytes.
    // Any other length would shift or overrun the loop below, and the empty picture is returned
    // instead.
    if (result.exitCode != 0 || result.output.size() != count * 3) {
        return picture;
    }
    picture.width = frame.width();
    picture.height = frame.height();
    picture.pixels.resize(count);
    // Read as unsigned, because a signed char above 127 would turn negative and spoil the
    // neighbouring channels when combined.
    const auto* bytes = reinterpret_cast<const unsigned char*>(result.output.data());
    for (std::size_t i = 0; i < count; ++i) {
        picture.pixels[i] = (bytes[3 * i] << 16) | (bytes[3 * i + 1] << 8) | bytes[3 * i + 2];
    }
    return picture;
}

// The view goes on reading the status it was built with, so the status is created first and, by
// member order, destroyed last.
ReferencePainter::ReferencePainter()
    : status(std::make_unique<UpdateStatus>()), view(buildView(*status)) {}

Picture ReferencePainter::draw(const std::function<void(WindowView&, UpdateStatus&)>& setUp) const {
    // Declared before the view that refers to it, so it outlives the view.
    UpdateStatus drawnStatus;
    std::unique_ptr<WindowView> drawn = buildView(drawnStatus);
    setUp(*drawn, drawnStatus);
    drawn->paint();
    const platform::Bitmap& frame = drawn->frame();
    Picture picture;
    picture.width = frame.width();
    picture.height = frame.height();
    picture.pixels.reserve(static_cast<std::size_t>(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // Drops the top byte, leaving the same 0xRRGGBB form as a captured pixel.
            picture.pixels.push_back(frame.pixel(x, y) & 0xFFFFFF);
        }
    }
    return picture;
}

bool Likeness::shows() const {
    // The minimum also rejects zero differing pixels, where 0 >= 0 would otherwise pass.
    return differing >= MIN_DIFFERING && likeExpected >= differing * MIN_SHARE;
}

bool Likeness::resembles() const {
    return differing >= MIN_DIFFERING && (nearbyExpected >= differing * MIN_NEARBY_SHARE ||
                                          nearerExpected >= differing * MIN_NEARER_SHARE);
}

Likeness compare(const Picture& screen, const Picture& expected, const Picture& other,
                 const Rect& area) {
    Likeness likeness;
    if (screen.width != expected.width || screen.height != expected.height ||
        other.width != expected.width || other.height != expected.height) {
        return likeness;
    }
    // Clipped to the picture, so an area reaching past an edge is judged by its visible part.
    const int right = std::min(area.right, expected.width);
    const int bottom = std::min(area.bottom, expected.height);
    for (int y = std::max(area.top, 0); y < bottom; ++y) {
        for (int x = std::max(area.left, 0); x < right; ++x) {
            // Where the references agree, the pixel says nothing about which state is shown.
            if (near(expected.at(x, y), other.at(x, y))) {
                continue;
            }
            ++likeness.differing;
            if (near(screen.at(x, y), expected.at(x, y))) {
                ++likeness.likeExpected;
            }
            if (showsNearby(screen, x, y, expected.at(x, y))) {
                ++likeness.nearbyExpected;
            }
            // A tie counts for neither side. The three counts are independent, so one pixel can
            // add to all of them.
            if (distance(screen.at(x, y), expected.at(x, y)) <
                distance(screen.at(x, y), other.at(x, y))) {
                ++likeness.nearerExpected;
            }
        }
    }
    return likeness;
}

void showMessage(WindowView& view, const std::wstring& text) {
    view.statusLine = text;
    view.upperBar.visible = false;
    view.lowerBar.visible = false;
}

void showProgress(WindowView& view) {
    view.statusLine.clear();
    view.upperBar.visible = true;
    view.lowerBar.visible = true;
}

// Leaves the status line and the bars alone; callers combine it with showMessage for the full end
// state.
void finishRun(WindowView& view) {
    view.playButton.disabled = false;
    view.repairItem.disabled = false;
}

Rect barGap(const WindowView& view) {
    // Two pixels are left out at each bar's edge: bars ending at 400 and starting at 420 give the
    // rows from 402 up to 418.
    return {view.upperBar.left, view.upperBar.bottom + 2, view.upperBar.right,
            view.lowerBar.top - 2};
}

Rect menuArea(const WindowView& view) {
    // The corners of the outline supply the bounds: point 4 the left edge, 0 the top, 2 the right
    // and 3 the bottom.
    const auto& shape = view.menuShape;
    return {truncToInt(shape[4].x), truncToInt(shape[0].y), truncToInt(shape[2].x),
            truncToInt(shape[3].y)};
}

Rect repairRowArea(const WindowView& view) {
    const Button& row = view.repairItem;
    // Reaches to the menu's right edge and not just the button's own width, so the label is
    // included.
    return {row.x, row.y, truncToInt(view.menuShape[2].x), row.y + row.height};
}
