/*
 * Checks hit testing, pointer state and drawing of buttons, the text fields of a news card, and
 * the geometry of a progress bar. The button tests call press, track and release directly, then
 * read both the button's flags and the InvalidRegion passed in, which collects the areas to
 * repaint. Drawing is checked by painting into a small bitmap and reading single pixels. Expected
 * coordinates are worked out by hand, so a change of rounding or of an edge rule shows up here.
 */
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <climits>
#include <utility>

namespace {

// A positive reach widens only the left side of the sensitive area; width and height stay equal to
// side.
Button squareButton(std::int32_t x, std::int32_t y, std::int32_t side, std::int32_t reach = 0) {
    Button button;
    button.x = x;
    button.y = y;
    button.width = side;
    button.height = side;
    button.leftReach = reach;
    return button;
}

TEST(ButtonTest, LeftReachExtendsTheSensitiveAreaToTheLabel) {
    InvalidRegion window;
    Button arrow = squareButton(1815, 990, 60, 345);
    // The reach ends at 1815 - 345 = 1470, and that column is still outside. The first hit is at
    // 1471, unlike the button's own left edge, which is inside when there is no reach.
    EXPECT_FALSE(arrow.press(window, 1470, 1000));
    EXPECT_FALSE(arrow.pressed);
    EXPECT_TRUE(arrow.press(window, 1471, 1000));
    EXPECT_TRUE(arrow.pressed);
}

TEST(ButtonTest, LeftAndTopEdgesAreInsideRightAndBottomOutside) {
    const Button button = squareButton(100, 50, 20);
    struct Case {
        std::int32_t px, py;
        bool hit;
    };
    // With origin (100, 50) and side 20 the hits run from 100 to 119 across and from 50 to 69
    // down. Each miss lies one pixel beyond one edge while the other coordinate stays well inside,
    // so a failure points to a single comparison.
    const Case cases[] = {{100, 50, true},  {119, 69, true}, {120, 60, false},
                          {110, 70, false}, {99, 60, false}, {110, 49, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(button.hitTest(c.px, c.py), c.hit) << c.px << "," << c.py;
    }
}

TEST(ButtonTest, ReleaseOverTheButtonIsAClickWhereverThePressBegan) {
    InvalidRegion window;
    Button button = squareButton(10, 10, 20);
    // No press comes first: a release inside the button is enough to set clicked, and it sets
    // hovered as well.
    button.release(window, 15, 15);
    EXPECT_TRUE(button.clicked);
    EXPECT_TRUE(button.hovered);
    EXPECT_FALSE(button.pressed);
    // Two flags changed but one area is queued. Its rectangle holds edges rather than a size: 10 +
    // 20 gives 30 for right and bottom.
    ASSERT_EQ(window.pending().size(), 1u);
    EXPECT_EQ(window.pending()[0], (InvalidRegion::Entry{{10, 10, 30, 30}, Erase::No}));
}

TEST(ButtonTest, PressingAPressedButtonAgainChangesNothing) {
    InvalidRegion window;
    Button flag = squareButton(0, 0, 10);
    EXPECT_TRUE(flag.press(window, 5, 5));
    // Empties the queue filled by the first press, so that the check for an empty window below
    // speaks for the second press alone.
    window.take();
    EXPECT_FALSE(flag.press(window, 5, 5));
    EXPECT_TRUE(flag.pressed);
    EXPECT_TRUE(window.empty());
}

TEST(ButtonTest, TrackingAwayFromAHeldButtonCancelsThePress) {
    InvalidRegion window;
    Button button = squareButton(10, 10, 20);
    ASSERT_TRUE(button.press(window, 15, 15));
    // Pressing does not set hovered, and tracking inside a held button leaves it unset too.
    button.track(window, 15, 15);  // still on it: nothing changes while held
    EXPECT_FALSE(button.hovered);
    button.track(window, -1, -1);
    EXPECT_FALSE(button.pressed);
    EXPECT_FALSE(button.hovered);
    // The press was already cancelled and this point is outside the button, so no click may
    // result.
    button.release(window, 50, 50);
    EXPECT_FALSE(button.clicked);
}

TEST(ButtonTest, TrackHoversOnEntryAndInvalidatesOnlyOnChange) {
    InvalidRegion window;
    Button button = squareButton(10, 10, 20);
    button.track(window, 12, 12);
    button.track(window, 13, 13);
    EXPECT_TRUE(button.hovered);
    // Two moves inside queue one repaint, because only the first changes hovered. Taking the queue
    // here lets the two moves outside be counted on their own.
    EXPECT_EQ(window.take().size(), 1u);
    button.track(window, 40, 40);
    button.track(window, 41, 41);
    EXPECT_FALSE(button.hovered);
    EXPECT_EQ(window.take().size(), 1u);
}

TEST(ButtonTest, DisabledButtonIgnoresEveryPointerOperationAndKeepsItsFlags) {
    InvalidRegion window;
    Button button = squareButton(10, 10, 20);
    // The flags are set by hand because a disabled button would not take them from the pointer. On
    // an enabled button the release below would count as a click, and tracking to (100, 100) would
    // clear both flags.
    button.disabled = true;
    button.hovered = true;
    button.pressed = true;
    EXPECT_FALSE(button.hitTest(15, 15));
    EXPECT_FALSE(button.press(window, 15, 15));
    button.release(window, 15, 15);
    button.track(window, 100, 100);
    EXPECT_TRUE(button.hovered);
    EXPECT_TRUE(button.pressed);
    EXPECT_FALSE(button.clicked);
    EXPECT_TRUE(window.empty());
}

// One solid-coloured square picture per face, so the face drawn can be told apart.
platform::Bitmap solidPicture(platform::Argb colour) {
    platform::Bitmap bitmap(4, 4);
    platform::Graphics graphics(bitmap);
    graphics.fillRect({0, 0, 4, 4}, {colour});
    return bitmap;
}

TEST(ButtonTest, DrawsTheFaceOfItsStateDisabledFirst) {
    const platform::Bitmap normal = solidPicture(0xFF0000FF);
    const platform::Bitmap hover = solidPicture(0xFF00FF00);
    const platform::Bitmap pressed = solidPicture(0xFFFF0000);
    const platform::Bitmap disabled = solidPicture(0xFF808080);
    Button button(ButtonFaces{makeCachedPicture(normal), makeCachedPicture(hover),
                              makeCachedPicture(pressed), makeCachedPicture(disabled)});
    button.x = 2;
    button.y = 3;
    button.width = 4;
    button.height = 4;

    // Every call paints on a fresh bitmap, so no colour is left from the state before. The button
    // is captured by reference and therefore drawn with the flags set between calls. Pixel (5, 6)
    // is the last one of a 4 x 4 face placed at (2, 3), which shows that the face fills its whole
    // rectangle.
    auto drawnColour = [&button] {
        platform::Bitmap target(10, 10);
        platform::Graphics graphics(target);
        button.draw(graphics);
        EXPECT_EQ(target.pixel(1, 3), 0u);  // nothing left of the button
        return target.pixel(5, 6);
    };
    EXPECT_EQ(drawnColour(), 0xFF0000FFu);
    // Flags are added and never cleared, so each step also proves precedence: pressed wins over
    // hovered, and disabled wins over both.
    button.hovered = true;
    EXPECT_EQ(drawnColour(), 0xFF00FF00u);
    button.pressed = true;
    EXPECT_EQ(drawnColour(), 0xFFFF0000u);
    button.disabled = true;
    EXPECT_EQ(drawnColour(), 0xFF808080u);
}

TEST(NewsCardTest, SetTextsTakesHeadlineBodyFooterAndLinkInThatOrder) {
    NewsCard card;
    card.setTexts(L"Head", L"Body", L"Foot", L"http://example.invalid/");
    EXPECT_EQ(card.headline, L"Head");
    EXPECT_EQ(card.body, L"Body");
    EXPECT_EQ(card.footer, L"Foot");
    EXPECT_EQ(card.link, L"http://example.invalid/");
}

// The upper bar of a 1920 x 1080 window.
ProgressBar fullHeightBar(std::int64_t value, std::int64_t maximum) {
    // The rectangle is 1416 - 28 = 1388 wide and 912 - 800 = 112 high; the expected numbers in the
    // tests below derive from these two sizes.
    ProgressBar bar;
    bar.setRect({28, 800, 1416, 912});
    bar.value = value;
    bar.maximum = maximum;
    return bar;
}

TEST(ProgressBarTest, MarkerAndPercentage) {
    struct Case {
        std::int64_t value, maximum;
        std::int32_t markerX;
        const wchar_t* percent;
    };
    // Track 1376 pixels; the marker stands 112 / 2.35 pixels left of the stroke.
    const Case cases[] = {
        {0, 100, -19, L"0%"},
        {50, 100, 668, L"50%"},
        {0, 0, -19, L"0%"},                               // no maximum: start, 0 %
        {100, 100, 1349, L"100%"},                        // at most 99.5 % of the track
        {250, 100, 1349, L"250%"},                        // the number is not limited
        {INT32_MAX, 1, 1349, L"2147483647%"},             // saturates instead of overflowing
        {3'000'000'000LL, 6'000'000'000LL, 668, L"50%"},  // files over 2 GiB
    };
    // For 50 of 100 the marker is at 28 + 688 - 47.66 = 668.34, cut to 668. At the start, 28 -
    // 47.66 = -19.66 becomes -19, so the cut goes toward zero and not down. At the upper limit, 28
    // + 1369.12 - 47.66 gives 1349.
    for (const Case& c : cases) {
        const ProgressBar bar = fullHeightBar(c.value, c.maximum);
        EXPECT_EQ(bar.markerX(), c.markerX) << c.value << "/" << c.maximum;
        EXPECT_EQ(bar.percentText(), c.percent) << c.value << "/" << c.maximum;
    }
}

TEST(ProgressBarTest, TextRectangleIsInsetByTwoPercentOfTheWidth) {
    const platform::RectF area = fullHeightBar(0, 100).textRect();
    EXPECT_EQ(area.x, 55.0f);  // 28 + trunc(1388 * 0.02)
    EXPECT_EQ(area.y, 800.0f);
    // The cut inset of 27 is taken off both sides: 1388 - 2 * 27 = 1334. Top and height are not
    // inset.
    EXPECT_EQ(area.width, 1334.0f);
    EXPECT_EQ(area.height, 112.0f);
}

TEST(ProgressBarTest, WidenedRectangleReachesAQuarterHeightPastBothEnds) {
    // Fractions are cut toward zero, also left of the window's edge.
    const std::pair<Rect, Rect> cases[] = {
        {{28, 800, 1416, 912}, {0, 800, 1444, 912}},
        {{12, 418, 630, 468}, {0, 418, 642, 468}},
        {{5, 0, 10, 50}, {-7, 0, 22, 50}},
    };
    // In the second case a quarter of the height is 12.5, so the left edge 12 - 12.5 = -0.5
    // becomes 0 and the right edge 642.5 becomes 642. In the third, 5 - 12.5 = -7.5 becomes -7;
    // rounding down would give -8.
    for (const auto& [edges, widened] : cases) {
        ProgressBar bar;
        bar.setRect(edges);
        EXPECT_EQ(bar.widenedRect(), widened) << edges.left << "," << edges.top;
    }
}

TEST(ProgressBarTest, HiddenBarDrawsNothingAndAVisibleOneShadesItsRectangle) {
    ProgressBar bar;
    bar.setRect({2, 2, 8, 6});
    platform::Bitmap target(10, 10);
    platform::Graphics graphics(target);
    bar.drawTrack(graphics, {0xFF00FF00});
    EXPECT_EQ(target.pixel(4, 4), 0u);
    bar.visible = true;
    bar.drawTrack(graphics, {0xFF00FF00});
    EXPECT_EQ(target.pixel(4, 4), 0xFF00FF00u);
    // The right edge is exclusive, and the track keeps to the rectangle that was set: the widened
    // one would run from 1 to 9 and cover this pixel.
    EXPECT_EQ(target.pixel(8, 4), 0u);
}

}  // namespace
