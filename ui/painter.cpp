// Painting the window, back to front: background, title strip, buttons, news cards,
// the drop-down menu, the bottom panel, the title, and the problem-report panel over
// everything.
#include "ui/painter.h"

#include <algorithm>

#include "ui/window_view.h"

namespace {

platform::RectF rectF(float x, float y, float width, float height) {
    return {x, y, width, height};
}

// The background picture can be a pixel shorter than the window (its height follows
// its width through the aspect ratio); the rest is painted black so no earlier frame
// shows through.
void paintBackground(const WindowView& view, platform::Graphics& graphics) {
    const platform::CachedBitmap& background = view.canvas.background;
    graphics.drawCached(background, 0, 0);
    const platform::SolidBrush black{0xFF000000};
    // The two strips do not overlap: this one spans the window's width below the picture, and the
    // one at the right stops at the picture's height. For a window of 800 x 450 and a picture of
    // 798 x 448 they are 800 x 2 at (0, 448) and 2 x 448 at (798, 0).
    if (background.height() < view.windowHeight) {
        graphics.fillRect(
            {0, background.height(), view.windowWidth, view.windowHeight - background.height()},
            black);
    }
    if (background.width() < view.windowWidth) {
        graphics.fillRect(
            {background.width(), 0, view.windowWidth - background.width(), background.height()},
            black);
    }
}

// The label starts 8 % of the icon size after the icon and may reach to the x of menuShape[2].
// With item.x 100, iconSize 50 and that point at 300, the text box starts at 154 and is 146 wide.
void paintMenuLabel(const WindowView& view, platform::Graphics& graphics, const Button& item,
                    const wchar_t* label) {
    const Canvas& canvas = view.canvas;
    const float x = static_cast<float>((item.x + view.iconSize) + view.iconSize * 0.08);
    const float right = view.menuShape[2].x;
    graphics.drawText(
        label, canvas.baseFont,
        rectF(x, static_cast<float>(item.y), right - x, static_cast<float>(view.iconSize)),
        canvas.leftMiddleFormat, canvas.translucentWhiteBrush);
}

void paintMenu(const WindowView& view, platform::Graphics& graphics) {
    const Canvas& canvas = view.canvas;
    const std::int32_t separatorX = view.repairItem.x + view.iconSize;
    // The separator runs down the right edge of the repair icon and goes first, so the translucent
    // panel shade drawn next also darkens it. Icons and labels come after the shade and are not
    // dimmed by it.
    graphics.drawLine(canvas.separatorPen, separatorX, view.repairItem.y, separatorX,
                      truncToInt(view.menuShape[4].y));
    graphics.fillPolygon(view.menuShape, canvas.panelShadeBrush);

    view.repairItem.draw(graphics);
    // Both conditions are needed: a repair item that is disabled while no full check is set keeps
    // its usual label.
    const bool repairing = view.repairItem.disabled && view.status.fullCheck.load();
    paintMenuLabel(view, graphics, view.repairItem, repairing ? REPAIRING_LABEL : REPAIR_LABEL);
    view.optionsItem.draw(graphics);
    paintMenuLabel(view, graphics, view.optionsItem, OPTIONS_LABEL);
}

// The status line across the progress area, or the heading of the launcher's own
// update in the upper half of the panel.
void paintStatusOrHeader(const WindowView& view, platform::Graphics& graphics) {
    const Canvas& canvas = view.canvas;
    // The status line wins over the header: this branch returns, so the two are not painted
    // together. Its band takes its sides from the upper bar and its top and height from
    // statusRect.
    if (!view.statusLine.empty()) {
        const platform::RectI band{view.upperBar.left, view.statusRect.top,
                                   view.upperBar.right - view.upperBar.left,
                                   view.statusRect.height()};
        graphics.fillRect(band, canvas.panelShadeBrush);
        graphics.drawText(view.statusLine, canvas.baseFont,
                          rectF(static_cast<float>(band.x), static_cast<float>(band.y),
                                static_cast<float>(band.width), static_cast<float>(band.height)),
                          canvas.centeredFormat, canvas.whiteBrush);
        return;
    }
    if (!view.headerShown) {
        return;
    }
    const std::int32_t q = view.panelPadding;
    const std::int32_t width = view.playButton.x - 2 * q;
    // With panelPadding 10 and the play button at x 1000, the shade is 980 wide and ends 10 before
    // the button. The inset is 19 (19.6 cut), so the text starts at 29 and is 942 wide.
    const std::int32_t inset = truncToInt(width * 0.02);
    graphics.fillRect({q, view.bottomPanelTop, width, view.barHeight}, canvas.panelShadeBrush);
    graphics.drawText(
        view.headerLine, canvas.baseFont,
        rectF(static_cast<float>(q + inset), static_cast<float>(view.bottomPanelTop),
              static_cast<float>(width - 2 * inset), static_cast<float>(view.barHeight)),
        canvas.leftMiddleFormat, canvas.whiteBrush);
}

// A label right of a retry row's icon; the row's button reaches under it.
void paintRetryRow(const WindowView& view, platform::Graphics& graphics, const Button& row,
                   const wchar_t* label) {
    const Canvas& canvas = view.canvas;
    const float x = static_cast<float>(view.iconSize * 0.8 + view.iconSize);
    graphics.drawText(
        label, canvas.baseFont,
        rectF(x, static_cast<float>(row.y), static_cast<float>(view.windowWidth * 0.5),
              static_cast<float>(row.height)),
        canvas.leftMiddleFormat, canvas.translucentWhiteBrush);
    row.draw(graphics);
}

void paintReportPanel(const WindowView& view, platform::Graphics& graphics) {
    const Canvas& canvas = view.canvas;
    const std::int32_t t = view.titleBarHeight;
    const std::int32_t w = view.windowWidth;
    const std::int32_t h = view.windowHeight;
    graphics.fillRect(view.clientRect.toRectI(), canvas.overlayShadeBrush);
    // The text keeps a margin of one title bar height at the left, top and right and of two at the
    // bottom. With t 30 in a window of 800 x 480 it is 740 x 390 and ends at 420.
    graphics.drawText(view.status.reportText.get(), canvas.baseFont,
                      rectF(static_cast<float>(t), static_cast<float>(t),
                            static_cast<float>(w - 2 * t), static_cast<float>(h - 3 * t)),
                      canvas.centeredFormat, canvas.whiteBrush);

    // "Continue anyways" ends where its arrow begins.
    const Button& arrow = view.continueAnywaysButton;
    graphics.drawText(CONTINUE_LABEL, canvas.baseFont,
                      rectF(0, static_cast<float>(arrow.y), static_cast<float>(arrow.x),
                            static_cast<float>(arrow.height)),
                      canvas.rightMiddleFormat, canvas.translucentWhiteBrush);
    arrow.draw(graphics);

    paintRetryRow(view, graphics, view.retryButton, RETRY_LABEL);
    if (!view.isElevated) {
        paintRetryRow(view, graphics, view.retryElevatedButton, RETRY_ELEVATED_LABEL);
    }
}

}  // namespace

// Redraws the whole frame into the back buffer and has to begin with the background: the shades
// are translucent, so over an old frame they would darken a little more with each paint. Later
// calls cover earlier ones, which makes the order of the calls the stacking order.
void WindowView::paint() {
    Canvas& c = canvas;
    platform::Graphics& graphics = c.graphics;
    paintBackground(*this, graphics);
    graphics.fillRect({0, 0, windowWidth, titleBarHeight + 1}, c.titleShadeBrush);

    for (const Button* button : {&closeButton, &menuButton, &minimizeButton, &playButton,
                                 &ruRegionButton, &krRegionButton, &cnRegionButton}) {
        button->draw(graphics);
    }
    // Clamped while still signed, since a negative count turned into size_t would run far past
    // newsCards. A count of -1 paints no card and 5 paints three.
    const std::size_t filled = std::clamp<std::int32_t>(newsCardCount, 0, NEWS_CARD_SLOTS);
    for (std::size_t i = 0; i < filled; ++i) {
        newsCards[i].draw(graphics, c.headlineFont, c.smallFont, c.smallFont, c.lightGreyBrush,
                          c.whiteBrush, c.translucentWhiteBrush);
    }
    if (menuOpen) {
        paintMenu(*this, graphics);
    }

    upperBar.drawTrack(graphics, c.panelShadeBrush);
    upperBar.drawText(graphics, c.baseFont, c.whiteBrush);
    lowerBar.drawTrack(graphics, c.panelShadeBrush);
    lowerBar.drawText(graphics, c.baseFont, c.whiteBrush);
    paintStatusOrHeader(*this, graphics);

    graphics.drawText(resources.title, c.baseFont, platform::PointF{3, -1}, c.whiteBrush);

    // Last, so that the nearly opaque overlay lies over the frame painted so far. overlayShown
    // alone does not bring up the report.
    if (overlayShown && reportShown) {
        paintReportPanel(*this, graphics);
    }
}
