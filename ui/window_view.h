// Everything the launcher window shows: resources, widgets, layout values, the
// interface state that the frame controller fills, and the canvas the painter draws
// into. The window object of the application layer holds one `WindowView` and
// forwards to it; the view needs no display.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/canvas.h"
#include "ui/geometry.h"
#include "ui/graphics_resources.h"
#include "ui/layout.h"
#include "ui/news_panel.h"
#include "ui/widgets.h"
#include "update/status/update_status.h"

// Whether the process runs with administrator rights.
enum class Elevation { Normal, Elevated };

// Points of the drop-down menu's outline.
constexpr std::size_t MENU_SHAPE_POINTS = 7;

class WindowView {
public:
    // A view of a width x height window. Nothing is loaded or laid out yet: the
    // owner calls loadResources, computeLayout and createCanvas, in this order.
    WindowView(std::int32_t width, std::int32_t height, Elevation elevation, UpdateStatus& status);
    WindowView(const WindowView&) = delete;
    WindowView& operator=(const WindowView&) = delete;

    // Loads the title, the card pictures and the fonts into `resources` and gives every
    // button and both progress bars their faces. The play button and the repair row
    // start disabled until the first update run ends.
    void loadResources();
    // Places every widget, computes the layout values, preselects the region saved in
    // "lang.cfg" and sets the initial interface state. Runs once.
    void computeLayout();
    // Builds the canvas; throws std::logic_error "No font!" or "No bold font!" when a
    // font collection holds no family.
    void createCanvas();

    // Fills the news cards from the updater's news text (see news_panel.h).
    void buildNewsCards();
    // Draws the whole window into the back buffer of the canvas.
    void paint();
    // The finished image of the last paint, for the window to copy to the screen.
    const platform::Bitmap& frame() const;

    // The buttons of the problem-report panel, the only ones live while it is shown.
    std::array<Button*, 3> reportButtons() {
        return {&continueAnywaysButton, &retryButton, &retryElevatedButton};
    }

    // The region the player chose: the one whose flag is pressed, None when no flag
    // is. The flags form a radio group, so at most one is pressed.
    Region selectedRegion() const;
    // Presses the region's flag and releases the other two (all three for None).
    void selectRegion(Region region);
    // Writes the selected region to the region file (see layout.h).
    void saveRegion() const;

    // Title, card pictures, fonts and the faces the widgets share.
    Resources resources;

    // Widgets.
    Button closeButton;
    Button menuButton;
    Button minimizeButton;
    Button playButton;
    Button ruRegionButton;
    Button krRegionButton;
    Button cnRegionButton;
    Button repairItem;
    Button optionsItem;
    Button continueAnywaysButton;
    Button retryButton;
    Button retryElevatedButton;
    ProgressBar upperBar;
    ProgressBar lowerBar;
    std::array<NewsCard, NEWS_CARD_SLOTS> newsCards;

    // Interface state, kept by the frame controller and read by the painter.
    std::wstring statusLine;
    bool isElevated = false;
    bool menuOpen = false;
    bool overlayShown = false;
    bool reportShown = false;
    bool headerShown = false;
    std::wstring headerLine;
    std::int32_t newsCardCount = 0;

    // Layout values, computed once.
    std::int32_t windowWidth = 0;
    std::int32_t windowHeight = 0;
    float scale = 1.0f;
    Rect clientRect;
    std::int32_t titleBarHeight = 0;
    std::int32_t iconSize = 0;
    std::int32_t captionInset = 0;
    std::int32_t bottomPanelHeight = 0;
    std::int32_t bottomPanelTop = 0;
    std::int32_t panelPadding = 0;
    std::int32_t baseFontSize = 0;
    std::int32_t barHeight = 0;
    Rect statusRect;
    Rect newsRect;
    std::array<platform::PointF, MENU_SHAPE_POINTS> menuShape{};

    // Back buffer and drawing tools; empty (draws nothing) until createCanvas.
    Canvas canvas;
    // The updater's shared status: news and report texts, the full-check flag.
    UpdateStatus& status;
    // Areas changed since the window last passed them to the system.
    InvalidRegion invalid;
};
