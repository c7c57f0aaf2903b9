// The window view's layout, derived from the window's size and whether the process
// runs elevated, and the region the player chose among the region buttons.
#include <cstdlib>

#include "ui/layout.h"
#include "ui/window_view.h"

namespace {

// Square buttons of the title and region rows are one title-strip height wide.
void placeSquare(Button& button, std::int32_t x, std::int32_t y, std::int32_t side) {
    button.x = x;
    button.y = y;
    button.width = side;
    button.height = side;
}

// Three cards down the left column, each as wide as the card picture's aspect allows.
void layoutNewsCards(WindowView& view, std::int32_t t, std::int32_t p, std::int32_t q) {
    const std::int32_t cardHeight = (view.windowHeight - 4 * q - p - t) / 3;
    const std::int32_t cardWidth = truncToInt(cardHeight * 3.26923076923);
    ButtonFaces faces;
    faces.normal = makeCachedPicture(view.resources.cardPicture);
    faces.hover = makeCachedPicture(view.resources.cardHoverPicture);
    faces.pressed = faces.normal;
    faces.disabled = faces.normal;
    for (std::size_t i = 0; i < view.newsCards.size(); ++i) {
        NewsCard card(faces);
        card.button.x = q;
        card.button.y = q + (q + cardHeight) * static_cast<std::int32_t>(i) + t + 2;
        card.button.width = cardWidth;
        card.button.height = cardHeight;
        card.button.disabled = true;
        view.newsCards[i] = std::move(card);
    }
}

// The two bars fill the bottom panel left of the play button; the status band spans
// both, widened on each side for the marker.
void layoutProgressBars(WindowView& view, std::int32_t p, std::int32_t q) {
    const std::int32_t h = view.windowHeight;
    view.barHeight = (p - 2 * q) / 2;
    const std::int32_t right = view.playButton.x - q;
    view.lowerBar.setRect({q, h - q - view.barHeight, right, h - q});
    view.upperBar.setRect({q, h - p, right, h - p + view.barHeight});
    view.statusRect = {view.upperBar.widenedRect().left, view.upperBar.top,
                       view.lowerBar.widenedRect().right, view.lowerBar.bottom};
}

// The drop-down menu: a rectangle two rows high with a 45-degree pointer whose tip
// sits under the middle of the gear. The points are single precision.
void layoutMenu(WindowView& view, std::int32_t t, std::int32_t q) {
    const std::int32_t half = t / 2;
    const std::int32_t third = t / 3;
    const float halfF = static_cast<float>(half);
    const platform::PointF tip{static_cast<float>(view.menuButton.x + 1 + half),
                               static_cast<float>(t + third)};
    const platform::PointF base{tip.x + halfF, tip.y + halfF};
    const float right = static_cast<float>(view.windowWidth - q);
    const float bottom = base.y + static_cast<float>(2 * t);
    const float left = static_cast<float>(right - view.windowWidth * 0.25);
    view.menuShape = {tip,
                      base,
                      {right, base.y},
                      {right, bottom},
                      {left, bottom},
                      {left, base.y},
                      {base.x - static_cast<float>(t), base.y}};

    for (Button* item : {&view.repairItem, &view.optionsItem}) {
        item->x = truncToInt(left);
        item->width = truncToInt(right - left);
        item->height = t;
    }
    view.repairItem.y = truncToInt(base.y);
    view.optionsItem.y = truncToInt(static_cast<float>(t) + base.y);
}

// The problem-report panel: "Continue anyways" at the bottom right, its arrow reaching
// its label; the two retry rows at the bottom left, as wide as their labels.
void layoutReportPanel(WindowView& view, std::int32_t t) {
    const std::int32_t w = view.windowWidth;
    const std::int32_t h = view.windowHeight;
    const std::int32_t r = w - t;
    const std::int32_t b = h - 2 * t;
    placeSquare(view.continueAnywaysButton, truncToInt(r - t * 0.75), truncToInt(t * 0.5 + b), t);
    view.continueAnywaysButton.leftReach = truncToInt(w * 0.18);
    for (Button* row : {&view.retryButton, &view.retryElevatedButton}) {
        row->x = truncToInt(t * 0.8);
        row->width = truncToInt(w * 0.4 + t);
        row->height = t;
    }
    view.retryButton.y = truncToInt(h - t * 1.5);
    view.retryElevatedButton.y = truncToInt(h - t * 2.7);
    view.retryElevatedButton.disabled = view.isElevated;
}

}  // namespace

Region WindowView::selectedRegion() const {
    if (cnRegionButton.pressed) {
        return Region::China;
    }
    if (krRegionButton.pressed) {
        return Region::Korea;
    }
    return ruRegionButton.pressed ? Region::Russia : Region::None;
}

void WindowView::selectRegion(Region region) {
    ruRegionButton.pressed = region == Region::Russia;
    cnRegionButton.pressed = region == Region::China;
    krRegionButton.pressed = region == Region::Korea;
}

void WindowView::saveRegion() const {
    writeRegionFile(REGION_FILE, selectedRegion());
}

void WindowView::computeLayout() {
    const std::int32_t w = windowWidth;
    const std::int32_t h = windowHeight;
    clientRect = {0, 0, w, h};
    baseFontSize = std::abs(truncToInt(h * 0.02));

    // Title row, right to left; the gear sits one pixel lower than its neighbours.
    const std::int32_t t = truncToInt(h * 0.056);
    titleBarHeight = t;
    iconSize = t;
    captionInset = truncToInt(t * 0.0);
    placeSquare(closeButton, w - t, 0, t);
    placeSquare(menuButton, closeButton.x - t, 1, t);
    placeSquare(minimizeButton, menuButton.x - t, 0, t);

    // Region flags directly below the title row, in the same columns.
    placeSquare(krRegionButton, w - t, t, t);
    placeSquare(cnRegionButton, closeButton.x - t, t, t);
    placeSquare(ruRegionButton, menuButton.x - t, t, t);
    selectRegion(readRegionFile(REGION_FILE));

    // Bottom panel and the play button, 16:9 like the window.
    const std::int32_t p = truncToInt(h * 0.26);
    bottomPanelHeight = p;
    bottomPanelTop = h - p;
    const std::int32_t q = truncToInt(p * 0.1);
    panelPadding = q;
    playButton.height = p - q;
    playButton.width = truncToInt(playButton.height * 1.7777777777777777);
    playButton.x = w - playButton.width - q;
    playButton.y = h - p;

    layoutNewsCards(*this, t, p, q);
    layoutProgressBars(*this, p, q);
    newsRect = {0, t, w, h - p};
    layoutMenu(*this, t, q);
    layoutReportPanel(*this, t);

    statusLine = L"Initializing...";
    menuOpen = false;
    overlayShown = false;
    reportShown = false;
    headerShown = false;
    headerLine.clear();
}
