/*
 * Checks what WindowView::paint draws by reading single pixels and areas back from the finished
 * frame. Most tests paint two windows of the same size, one with the feature under test and one
 * without, so the background needs no expected colours of its own. Shaded areas are checked by
 * computing the blend over the plain window's pixel, and text is found by its brightness.
 * Everything a test sets in the view or in its UpdateStatus has to be set before paint is called.
 */
#include "ui/painter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "ui/window_view.h"

namespace {

// A window built as the application builds it, with the compiled-in resources.
struct PaintedWindow {
    PaintedWindow(int width, int height, Elevation elevation = Elevation::Normal)
        : view(width, height, elevation, status) {
        // Keep this order: a canvas cannot be made before both font families are loaded, and the
        // layout sets the base font size.
        view.loadResources();
        view.computeLayout();
        view.createCanvas();
        // The layout may find a region file in the current directory and press a flag. Releasing
        // all three keeps the frames the same wherever the tests run.
        view.ruRegionButton.pressed = false;
        view.cnRegionButton.pressed = false;
        view.krRegionButton.pressed = false;
    }

    // Must stay declared before `view`, which is built from it and goes on reading it.
    UpdateStatus status;
    WindowView view;
};

platform::Argb pixelAt(const WindowView& view, int x, int y) {
    return view.frame().pixel(x, y);
}

int channel(platform::Argb colour, int shift) {
    return static_cast<int>((colour >> shift) & 0xFF);
}

// The plain average of red, green and blue; alpha does not count.
int brightness(platform::Argb colour) {
    return (channel(colour, 16) + channel(colour, 8) + channel(colour, 0)) / 3;
}

// The colour of `under` after black at `alpha` has been blended over it.
void expectShaded(platform::Argb shaded, platform::Argb under, int alpha) {
    for (int shift : {16, 8, 0}) {
        // For example, a channel of 200 under alpha 0x7D (125) becomes 200 * 130 / 255 = 101. The
        // tolerance of 2 leaves room for the rounding of the blend.
        const int expected = channel(under, shift) * (255 - alpha) / 255;
        EXPECT_NEAR(channel(shaded, shift), expected, 2) << std::hex << shaded << " " << under;
    }
}

// The pixels of a rectangle, to compare two paints of the same area.
std::vector<platform::Argb> region(const WindowView& view, const Rect& rect) {
    // Row by row, right and bottom edges excluded. Two areas compare equal only if they also hold
    // the same number of pixels.
    std::vector<platform::Argb> pixels;
    for (int y = rect.top; y < rect.bottom; ++y) {
        for (int x = rect.left; x < rect.right; ++x) {
            pixels.push_back(view.frame().pixel(x, y));
        }
    }
    return pixels;
}

// The smallest rectangle holding every pixel brighter than `threshold`; empty when
// there is none.
Rect brightBox(const WindowView& view, const Rect& area, int threshold) {
    // Starts inside out, with left at the area's right edge, so the first bright pixel sets all
    // four sides. If none is found, left never falls below right and the empty Rect is returned.
    Rect box{area.right, area.bottom, area.left, area.top};
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            if (brightness(view.frame().pixel(x, y)) > threshold) {
                // The + 1 keeps right and bottom exclusive: a single bright pixel at (10, 20)
                // gives {10, 20, 11, 21}.
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                       std::max(box.bottom, y + 1)};
            }
        }
    }
    return box.left < box.right ? box : Rect{};
}

class PainterTest : public ::testing::Test {
protected:
    // Bottom panel with nothing in it: no status line, no header, no bars.
    static void clearPanel(WindowView& view) { view.statusLine.clear(); }
};

TEST_F(PainterTest, StatusLineIsCentredInAShadedBandOverTheBarArea) {
    PaintedWindow plain(1920, 1080);
    clearPanel(plain.view);
    plain.view.paint();
    PaintedWindow window(1920, 1080);
    WindowView& view = window.view;
    ASSERT_EQ(view.statusLine, L"Initializing...");
    view.paint();

    // The band takes its sides from the bar and its top and bottom from the status rectangle, here
    // {28, 800, 1416, 1052}.
    const Rect band{view.upperBar.left, view.statusRect.top, view.upperBar.right,
                    view.statusRect.bottom};
    // Three points near the corners, away from the centred text, which would spoil the shading
    // check.
    for (const auto& [x, y] : {std::pair{band.left, band.top},
                               {band.right - 1, band.bottom - 1},
                               {band.left + 3, band.bottom - 3}}) {
        expectShaded(pixelAt(view, x, y), pixelAt(plain.view, x, y), 0x7D);
    }
    // The band starts at the bar's left edge, not at the wider status rectangle's.
    EXPECT_EQ(pixelAt(view, band.left - 1, band.top + 5),
              pixelAt(plain.view, band.left - 1, band.top + 5));
    // The bottom edge is exclusive, so this row is the first below the band and must be untouched.
    EXPECT_EQ(pixelAt(view, band.left + 5, band.bottom),
              pixelAt(plain.view, band.left + 5, band.bottom));

    // Shading at 0x7D leaves even a white background at 130, so only the text can be brighter than
    // 200.
    const Rect text = brightBox(view, band, 200);
    ASSERT_NE(text, Rect{});
    EXPECT_NEAR((text.left + text.right) / 2, (band.left + band.right) / 2, 3);
    // The vertical tolerance is wider because the ink of a line is seldom centred within the
    // line's height.
    EXPECT_NEAR((text.top + text.bottom) / 2, (band.top + band.bottom) / 2, 6);
}

TEST_F(PainterTest, HeaderIsDrawnOnlyWhenThereIsNoStatusLine) {
    PaintedWindow window(1920, 1080);
    WindowView& view = window.view;
    view.headerShown = true;
    view.headerLine = L"Обновление вашего ланчера до версии 1.02";
    // The left 400 pixels of the upper bar. The centred status text lies around x = 722, outside
    // this area, so bright pixels here belong to the header.
    const Rect headerLeft{view.panelPadding, view.bottomPanelTop, view.panelPadding + 400,
                          view.bottomPanelTop + view.barHeight};

    view.paint();  // status line "Initializing..." wins
    EXPECT_EQ(brightBox(view, headerLeft, 200), Rect{});

    view.statusLine.clear();
    PaintedWindow plain(1920, 1080);
    clearPanel(plain.view);
    plain.view.paint();
    view.paint();
    const Rect text = brightBox(view, headerLeft, 200);
    ASSERT_NE(text, Rect{});
    // The text is indented by 2 % of the bar width: (1444 - 2 * 28) * 0.02 = 27.76, cut to 27, so
    // it may not start before x = 55.
    EXPECT_GE(text.left,
              view.panelPadding + truncToInt((view.playButton.x - 2 * view.panelPadding) * 0.02));
    // The heading's band covers the upper half only.
    expectShaded(pixelAt(view, view.panelPadding + 1, view.bottomPanelTop + 1),
                 pixelAt(plain.view, view.panelPadding + 1, view.bottomPanelTop + 1), 0x7D);
    // Two pixels below the upper bar, at y = 914, where the header's band must have ended.
    const int below = view.bottomPanelTop + view.barHeight + 2;
    EXPECT_EQ(pixelAt(view, view.panelPadding + 1, below),
              pixelAt(plain.view, view.panelPadding + 1, below));
}

TEST_F(PainterTest, MenuOutlineIsFilledExactlyInsideItsPoints) {
    PaintedWindow closed(1920, 1080);
    closed.view.paint();
    PaintedWindow open(1920, 1080);
    WindowView& view = open.view;
    view.menuOpen = true;
    view.paint();

    const auto& shape = view.menuShape;  // tip (1831, 80), base 110, rectangle to 230
    struct Case {
        int x, y;
        bool inside;
    };
    // The pointer's sides run at 45 degrees from the tip, so at y = 90 it spans 1821 to 1841 and
    // both 1815 and 1850 are outside. At y = 105 it spans 1806 to 1856, which takes in 1820.
    const Case cases[] = {
        {1831, 85, true},    // just under the tip of the pointer
        {1831, 78, false},   // above the tip
        {1815, 90, false},   // left of the pointer's slope
        {1850, 90, false},   // right of it
        {1820, 105, true},   // inside the pointer near its base
        {1890, 112, true},   // right end of the rectangle
        {1893, 150, false},  // right of it
        {1414, 228, true},   // bottom left corner
        {1414, 231, false},  // below the rectangle
        {1410, 150, false},  // left of it
        {1500, 108, false},  // above the rectangle, away from the pointer
    };
    // The points above are fixed numbers for this shape; if the layout moves the tip, the test
    // stops here instead of failing point by point.
    ASSERT_EQ(shape[0].x, 1831.0f);
    for (const Case& c : cases) {
        const platform::Argb before = pixelAt(closed.view, c.x, c.y);
        const platform::Argb after = pixelAt(view, c.x, c.y);
        if (c.inside) {
            expectShaded(after, before, 0x7D);
        } else {
            EXPECT_EQ(after, before) << c.x << "," << c.y;
        }
    }
}

TEST_F(PainterTest, RepairRowReadsRepairingOnlyDuringAFullCheck) {
    auto labelPixels = [](bool disabled, bool fullCheck) {
        PaintedWindow window(1920, 1080);
        WindowView& view = window.view;
        view.menuOpen = true;
        view.repairItem.disabled = disabled;
        // Set after the view was built and still seen by paint, since the view reads the status it
        // was given.
        window.status.fullCheck = fullCheck;
        view.paint();
        const Button& row = view.repairItem;
        // Leaves out the first two icon widths of the row, so a different icon face for a disabled
        // button cannot make the labels look different.
        return region(view,
                      {row.x + 2 * view.iconSize, row.y, row.x + row.width, row.y + row.height});
    };
    const auto repairing = labelPixels(true, true);
    const auto ordinaryRun = labelPixels(true, false);
    const auto idle = labelPixels(false, true);
    // The full-check flag alone does not change the label, and neither does a disabled row alone;
    // only both together do.
    EXPECT_EQ(ordinaryRun, idle);
    EXPECT_NE(repairing, ordinaryRun);
}

TEST_F(PainterTest, ReportPanelShadesTheWindowAndHidesTheAdministratorRowWhenElevated) {
    PaintedWindow plain(1920, 1080);
    plain.view.paint();
    auto report = [](Elevation elevation) {
        // Held by pointer so the whole object can be returned without moving it: the view keeps
        // using the status that lies next to it.
        auto window = std::make_unique<PaintedWindow>(1920, 1080, elevation);
        window->status.reportText.set(L"Following files could not be checked:\n");
        window->view.overlayShown = true;
        window->view.reportShown = true;
        window->view.paint();
        return window;
    };
    const auto normal = report(Elevation::Normal);
    const auto elevated = report(Elevation::Elevated);
    const WindowView& view = normal->view;

    // Alpha 0xE6 is 230, so only 25 of 255 parts of the picture remain. One point lies near the
    // top and one near the bottom left corner, to show that the shade covers the whole window.
    expectShaded(pixelAt(view, 960, 70), pixelAt(plain.view, 960, 70), 0xE6);
    expectShaded(pixelAt(view, 5, 1075), pixelAt(plain.view, 5, 1075), 0xE6);

    const Button& adminRow = view.retryElevatedButton;
    const Rect adminArea{adminRow.x, adminRow.y, adminRow.x + adminRow.width,
                         adminRow.y + adminRow.height};
    // Under this shade the background cannot exceed 25, so anything above 150 was drawn on top of
    // it.
    EXPECT_NE(brightBox(view, adminArea, 150), Rect{});
    EXPECT_EQ(brightBox(elevated->view, adminArea, 150), Rect{});
    const Button& retryRow = view.retryButton;
    const Rect retryArea{retryRow.x, retryRow.y, retryRow.x + retryRow.width,
                         retryRow.y + retryRow.height};
    // The ordinary retry row has to remain when the administrator row is gone.
    EXPECT_NE(brightBox(elevated->view, retryArea, 150), Rect{});
    const Button& arrow = view.continueAnywaysButton;
    // The label stands to the left of the arrow button, so the search covers the strip from the
    // window's edge to the arrow.
    const Rect continueLabel{0, arrow.y, arrow.x, arrow.y + arrow.height};
    const Rect label = brightBox(elevated->view, continueLabel, 120);
    ASSERT_NE(label, Rect{});
    EXPECT_GT(label.right, arrow.x - 12);  // the label ends where the arrow begins
}

TEST_F(PainterTest, ReportPanelNeedsBothFlags) {
    PaintedWindow plain(853, 480);
    plain.view.paint();
    PaintedWindow window(853, 480);
    window.view.overlayShown = true;
    window.view.paint();
    // Both windows show the same status line, so the flag is the only difference, and on its own
    // it must not change a single pixel.
    EXPECT_EQ(region(window.view, window.view.clientRect),
              region(plain.view, plain.view.clientRect));
}

TEST_F(PainterTest, OnlyFilledNewsCardsAreDrawn) {
    PaintedWindow empty(1920, 1080);
    empty.view.paint();
    PaintedWindow window(1920, 1080);
    // Two full items and two lines of a third, which must not become a card.
    window.status.newsText.set(L"One\nbody\nfooter\nlink\nTwo\nbody\nfooter\nlink\nThree\nbody");
    // Moves the news text into the cards; paint draws the cards, so this has to come first.
    window.view.buildNewsCards();
    window.view.paint();
    EXPECT_EQ(window.view.newsCardCount, 2);
    const Rect second = window.view.newsCards[1].button.rect();
    const Rect third = window.view.newsCards[2].button.rect();
    EXPECT_NE(region(window.view, second), region(empty.view, second));
    EXPECT_EQ(region(window.view, third), region(empty.view, third));
}

TEST_F(PainterTest, RowBelowAShortBackgroundIsOpaqueBlack) {
    PaintedWindow window(853, 480);
    // The test depends on this height: with 479 rows of background in a 480-pixel window, row 479
    // is covered by no picture.
    ASSERT_EQ(window.view.canvas.background.height(), 479);
    window.view.overlayShown = true;
    window.view.reportShown = true;
    window.view.paint();
    window.view.overlayShown = false;
    window.view.paint();  // the shade of the earlier paint must not stay behind
    // The first and last column and one between them. The exact value asks for full alpha too, so
    // a row left transparent would fail as well.
    for (int x : {0, 400, 852}) {
        EXPECT_EQ(pixelAt(window.view, x, 479), 0xFF000000u) << x;
    }
}

}  // namespace
