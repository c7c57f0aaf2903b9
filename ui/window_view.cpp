/*
 * Sets up the window's view and fills it with news. Loading replaces whole widgets, positions
 * included, so the layout has to come after it; the canvas in turn needs the loaded resources and
 * the font size that the layout computes. News cards come last, because the layout replaces them
 * with disabled ones.
 */
#include "ui/window_view.h"

#include "ui/layout.h"
#include "ui/news_panel.h"

// The view keeps a reference to `status`, so the caller's object must outlive it.
WindowView::WindowView(std::int32_t width, std::int32_t height, Elevation elevation,
                       UpdateStatus& status)
    : isElevated(elevation == Elevation::Elevated),
      windowWidth(width),
      windowHeight(height),
      scale(static_cast<float>(height) / static_cast<float>(DESIGN_HEIGHT)),
      status(status) {}

void WindowView::loadResources() {
    // The leading `::` selects the free function; without it the name would find this member.
    resources = ::loadResources(scale);
    ruRegionButton = Button(resources.ruRegionButton);
    krRegionButton = Button(resources.krRegionButton);
    cnRegionButton = Button(resources.cnRegionButton);
    closeButton = Button(resources.closeButton);
    menuButton = Button(resources.menuButton);
    minimizeButton = Button(resources.minimizeButton);
    playButton = Button(resources.playButton);
    repairItem = Button(resources.repairItem);
    optionsItem = Button(resources.optionsItem);
    continueAnywaysButton = Button(resources.continueAnywaysButton);
    retryButton = Button(resources.retryButton);
    retryElevatedButton = Button(resources.retryElevatedButton);
    // Both stay unusable until the first update run has ended.
    playButton.disabled = true;
    repairItem.disabled = true;
    upperBar = ProgressBar(resources.progressMarker);
    lowerBar = ProgressBar(resources.progressMarker);
}

void WindowView::createCanvas() {
    canvas = ::createCanvas(resources, windowWidth, windowHeight, baseFontSize);
}

const platform::Bitmap& WindowView::frame() const {
    return canvas.backBuffer;
}

void WindowView::buildNewsCards() {
    std::vector<NewsItem> items = parseNewsItems(status.newsText.get());
    for (std::size_t i = 0; i < items.size(); ++i) {
        NewsItem& item = items[i];
        // The index is not checked, so the parser must return no more items than there are card
        // slots.
        NewsCard& card = newsCards[i];
        card.setTexts(std::move(item.headline), std::move(item.body), std::move(item.footer),
                      std::move(item.link));
        // Only a card that received an item becomes clickable.
        card.button.disabled = false;
    }
    newsCardCount = static_cast<std::int32_t>(items.size());
    invalid.invalidate(newsRect, Erase::Yes);
}
