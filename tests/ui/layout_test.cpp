/*
 * Checks the positions that WindowView::computeLayout gives every part of the window, at 1920 x
 * 1080 and 853 x 480, and the state the interface starts in. The rest covers the region choice,
 * which is kept in a small file in the current directory, turns into one pressed flag button and
 * is written back by saveRegion. Since that file is found through the current directory, the
 * fixture moves each test into a temporary one.
 */
#include "ui/layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"
#include "ui/window_view.h"

namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh current directory, where the region file is looked for.
class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Remembered before the change, so that TearDown can go back to it.
        previous = fs::current_path();
        fs::current_path(directory.path());
    }
    // Runs before the members are destroyed, so the process has left the temporary directory by
    // the time TempDir cleans up; Windows refuses to delete a current directory.
    void TearDown() override { fs::current_path(previous); }
    static void writeRegion(const std::string& bytes) {
        // Binary mode keeps "\n" and "\r\n" as written, which the exact-code cases rely on. The
        // unnamed stream closes at the end of the statement, so the bytes are in the file before a
        // view reads it.
        std::ofstream(fs::path("lang.cfg"), std::ios::binary) << bytes;
    }
    static std::string readRegion() {
        std::ifstream file(fs::path("lang.cfg"), std::ios::binary);
        // A file that cannot be opened reads as an empty string.
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    UpdateStatus status;
    fs::path previous;
    TempDir directory;
};

// Position and size, unlike Rect, which holds left, top, right and bottom edges.
struct Geometry {
    std::int32_t x, y, width, height;
};

Geometry geometryOf(const Button& button) {
    return {button.x, button.y, button.width, button.height};
}

void expectGeometry(const Button& button, Geometry expected, const char* name) {
    const Geometry actual = geometryOf(button);
    EXPECT_EQ(actual.x, expected.x) << name;
    EXPECT_EQ(actual.y, expected.y) << name;
    EXPECT_EQ(actual.width, expected.width) << name;
    EXPECT_EQ(actual.height, expected.height) << name;
}

// The values a window of each size must come out with.
struct WorkedLayout {
    std::int32_t width, height;
    std::int32_t t, p, q, barHeight, baseFontSize;
    std::int32_t closeX, gearX, minimizeX;
    Geometry play;
    std::int32_t cardY0, cardStep;
    Geometry card;
    // These are edges, not sizes: an upper bar of {28, 800, 1416, 912} is 1388 wide and 112 high.
    Rect upperBar, lowerBar, statusRect;
    std::array<platform::PointF, MENU_SHAPE_POINTS> menu;
    Geometry repair, options;
    Geometry continueButton;
    std::int32_t leftReach;
    Geometry retry, retryElevated;
};

// The small window shows how the numbers hang together. The bottom panel is 124 high with padding
// 12, so a bar is (124 - 2 * 12) / 2 = 50 high. The play button starts at x = 853 - 12 - 199 = 642
// and y = 480 - 124 = 356, and the bars end at 642 - 12 = 630. The second bar starts at 356 + 50 +
// 12 = 418 and ends at 480 - 12 = 468.
const WorkedLayout WORKED[] = {
    {1920,
     1080,
     60,
     280,
     28,
     112,
     21,
     1860,
     1800,
     1740,
     {1444, 800, 448, 252},
     90,
     237,
     {28, 0, 683, 209},
     {28, 800, 1416, 912},
     {28, 940, 1416, 1052},
     {0, 800, 1444, 1052},
     {{{1831, 80}, {1861, 110}, {1892, 110}, {1892, 230}, {1412, 230}, {1412, 110}, {1801, 110}}},
     {1412, 110, 480, 60},
     {1412, 170, 480, 60},
     {1815, 990, 60, 60},
     345,
     {48, 990, 828, 60},
     {48, 918, 828, 60}},
    {853,
     480,
     26,
     124,
     12,
     50,
     9,
     827,
     801,
     775,
     {642, 356, 199, 112},
     40,
     106,
     {12, 0, 307, 94},
     {12, 356, 630, 406},
     {12, 418, 630, 468},
     {0, 356, 642, 468},
     {{{815, 34}, {828, 47}, {841, 47}, {841, 99}, {627.75f, 99}, {627.75f, 47}, {802, 47}}},
     {627, 47, 213, 26},
     {627, 73, 213, 26},
     {807, 441, 26, 26},
     153,
     {20, 441, 367, 26},
     {20, 409, 367, 26}},
};

TEST_F(LayoutTest, WorkedValuesForBothWindowSizes) {
    for (const WorkedLayout& v : WORKED) {
        // Adds the window height to each failure message, as both sizes go through the same
        // checks.
        SCOPED_TRACE(v.height);
        WindowView view(v.width, v.height, Elevation::Normal, status);
        // No resources are loaded before this call: the layout follows from the window size alone,
        // not from the pictures.
        view.computeLayout();
        EXPECT_EQ(view.clientRect, (Rect{0, 0, v.width, v.height}));
        EXPECT_EQ(view.titleBarHeight, v.t);
        EXPECT_EQ(view.iconSize, v.t);
        EXPECT_EQ(view.captionInset, 0);
        EXPECT_EQ(view.bottomPanelHeight, v.p);
        EXPECT_EQ(view.bottomPanelTop, v.height - v.p);
        EXPECT_EQ(view.panelPadding, v.q);
        EXPECT_EQ(view.barHeight, v.barHeight);
        EXPECT_EQ(view.baseFontSize, v.baseFontSize);

        expectGeometry(view.closeButton, {v.closeX, 0, v.t, v.t}, "close");
        // The gear stands at y = 1, one pixel lower than the buttons on either side.
        expectGeometry(view.menuButton, {v.gearX, 1, v.t, v.t}, "gear");
        expectGeometry(view.minimizeButton, {v.minimizeX, 0, v.t, v.t}, "minimise");
        // The three flags form a second row right under the title bar, in the columns of the
        // close, gear and minimise buttons.
        expectGeometry(view.krRegionButton, {v.closeX, v.t, v.t, v.t}, "kr");
        expectGeometry(view.cnRegionButton, {v.gearX, v.t, v.t, v.t}, "cn");
        expectGeometry(view.ruRegionButton, {v.minimizeX, v.t, v.t, v.t}, "ru");
        expectGeometry(view.playButton, v.play, "play");
        for (std::size_t i = 0; i < view.newsCards.size(); ++i) {
            const Button& card = view.newsCards[i].button;
            // In the large window the cards start at 90, 327 and so on; the step of 237 is the
            // card height 209 plus the padding 28.
            const std::int32_t y = v.cardY0 + v.cardStep * static_cast<std::int32_t>(i);
            expectGeometry(card, {v.card.x, y, v.card.width, v.card.height}, "card");
            // Cards have no news yet after the layout and stay disabled until buildNewsCards fills
            // them.
            EXPECT_TRUE(card.disabled);
        }
        EXPECT_EQ(view.upperBar.rect(), v.upperBar);
        EXPECT_EQ(view.lowerBar.rect(), v.lowerBar);
        EXPECT_EQ(view.statusRect, v.statusRect);
        EXPECT_EQ(view.newsRect, (Rect{0, v.t, v.width, v.height - v.p}));
        // Exact comparison works because 627.75 has an exact float value. It comes from 841 - 853
        // / 4, and the menu rows use its whole part, 627.
        for (std::size_t i = 0; i < MENU_SHAPE_POINTS; ++i) {
            EXPECT_EQ(view.menuShape[i].x, v.menu[i].x) << "P" << i;
            EXPECT_EQ(view.menuShape[i].y, v.menu[i].y) << "P" << i;
        }
        expectGeometry(view.repairItem, v.repair, "repair");
        expectGeometry(view.optionsItem, v.options, "options");
        expectGeometry(view.continueAnywaysButton, v.continueButton, "continue");
        EXPECT_EQ(view.continueAnywaysButton.leftReach, v.leftReach);
        EXPECT_EQ(view.closeButton.leftReach, 0);
        expectGeometry(view.retryButton, v.retry, "retry");
        expectGeometry(view.retryElevatedButton, v.retryElevated, "retry elevated");
        EXPECT_FALSE(view.retryElevatedButton.disabled);
    }
}

TEST_F(LayoutTest, InitialInterfaceState) {
    WindowView view(853, 480, Elevation::Elevated, status);
    view.computeLayout();
    EXPECT_EQ(view.statusLine, L"Initializing...");
    EXPECT_FALSE(view.menuOpen);
    EXPECT_FALSE(view.overlayShown);
    EXPECT_FALSE(view.reportShown);
    EXPECT_FALSE(view.headerShown);
    EXPECT_TRUE(view.headerLine.empty());
    EXPECT_EQ(view.newsCardCount, 0);
    // An elevated process has no use for a retry as administrator; with Elevation::Normal the same
    // button is enabled.
    EXPECT_TRUE(view.retryElevatedButton.disabled);
}

TEST_F(LayoutTest, RegionFilePreselectsExactlyOneExactCode) {
    struct Case {
        const char* content;
        bool ru, cn, kr;
    };
    // The whole content must equal a code. A line end, capitals, a shortened or a longer text all
    // select nothing, so a file saved by an editor that adds a line feed does not count.
    const Case cases[] = {
        {"ru", true, false, false},    {"cn", false, true, false},      {"kr", false, false, true},
        {"ru\n", false, false, false}, {"ru\r\n", false, false, false}, {"RU", false, false, false},
        {"r", false, false, false},    {"rus", false, false, false},    {"", false, false, false},
        {"krcn", false, false, false},
    };
    for (const Case& c : cases) {
        // Written before the view is built, so the choice is already there when the view looks for
        // it.
        writeRegion(c.content);
        WindowView view(1920, 1080, Elevation::Normal, status);
        view.computeLayout();
        EXPECT_EQ(view.ruRegionButton.pressed, c.ru) << c.content;
        EXPECT_EQ(view.cnRegionButton.pressed, c.cn) << c.content;
        EXPECT_EQ(view.krRegionButton.pressed, c.kr) << c.content;
    }
}

TEST_F(LayoutTest, MissingOrUnreadableRegionFileSelectsNothing) {
    // The fresh directory holds no such file yet, so this is the missing case.
    EXPECT_EQ(readRegionFile(REGION_FILE), Region::None);
    fs::create_directory("lang.cfg");  // opens, but cannot be read as a file
    EXPECT_EQ(readRegionFile(REGION_FILE), Region::None);
}

TEST_F(LayoutTest, SelectedRegionIsOneFlagAndSavesAsItsBareCode) {
    struct Case {
        Region region;
        const char* saved;
        bool ru, cn, kr;
    };
    const Case cases[] = {
        {Region::Korea, "kr", false, false, true},
        {Region::Russia, "ru", true, false, false},
        {Region::China, "cn", false, true, false},
        {Region::None, "", false, false, false},
    };
    WindowView view(1920, 1080, Elevation::Normal, status);
    view.computeLayout();
    // One view goes through all cases, so each selection also has to release the flag of the one
    // before; the last case must leave none pressed.
    for (const Case& c : cases) {
        view.selectRegion(c.region);
        EXPECT_EQ(view.ruRegionButton.pressed, c.ru) << c.saved;
        EXPECT_EQ(view.cnRegionButton.pressed, c.cn) << c.saved;
        EXPECT_EQ(view.krRegionButton.pressed, c.kr) << c.saved;
        EXPECT_EQ(view.selectedRegion(), c.region) << c.saved;
        view.saveRegion();
        // Compares the raw bytes: the reader accepts bare codes only, so a line end added on
        // saving would lose the choice. Saving None has to empty the "cn" left by the case before.
        EXPECT_EQ(readRegion(), c.saved);
        EXPECT_EQ(readRegionFile(REGION_FILE), c.region) << c.saved;
    }
}

}  // namespace
