// The frame controller's decisions, without a display: clicks recorded on the window
// view and values in the updater's status go in; the view's state, the rectangles to
// paint again and the requests to the window come out.
#include "app/frame_controller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Entry = InvalidRegion::Entry;

// A laid-out 1920 x 1080 view after its first run has started, in a current directory
// of its own (where the region file goes).
class FrameControllerTest : public ::testing::Test {
protected:
    FrameControllerTest() {
        fs::current_path(directory.path());
        view.loadResources();
        view.computeLayout();
        controller.prepareRun();
    }
    ~FrameControllerTest() override { fs::current_path(previous); }

    // One frame after a click on `button`; the invalidated rectangles of earlier
    // frames are dropped first.
    FrameRequests click(Button& button) {
        view.invalid.take();
        button.clicked = true;
        return controller.runFrame(std::nullopt);
    }

    // Ends the run so that the play button and the menu rows are live.
    void finishRun() {
        status.enter(UpdateState::Finished, L"Done");
        controller.runFrame(std::nullopt);
    }

    bool invalidated(const Rect& rect, Erase erase) const {
        for (const Entry& entry : view.invalid.pending()) {
            if (entry == Entry{rect, erase}) {
                return true;
            }
        }
        return false;
    }

    fs::path previous = fs::current_path();
    TempDir directory;
    UpdateStatus status;
    WindowView view{1920, 1080, Elevation::Normal, status};
    FrameController controller{view, status};
};

TEST_F(FrameControllerTest, EachTitleAndPlayButtonClickAsksForItsOwnAction) {
    finishRun();
    struct Case {
        Button WindowView::*button;
        std::function<bool(const FrameRequests&)> asked;
    };
    const Case cases[] = {
        {&WindowView::closeButton, [](const FrameRequests& r) { return r.close; }},
        {&WindowView::minimizeButton, [](const FrameRequests& r) { return r.minimize; }},
        {&WindowView::playButton, [](const FrameRequests& r) { return r.launchGame; }},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Button& button = view.*cases[i].button;
        const FrameRequests requests = click(button);
        for (std::size_t j = 0; j < std::size(cases); ++j) {
            EXPECT_EQ(cases[j].asked(requests), i == j) << i << " asks " << j;
        }
        EXPECT_FALSE(requests.startRun);
        // The click is taken: the next frame asks for nothing.
        const FrameRequests next = controller.runFrame(std::nullopt);
        EXPECT_FALSE(next.close || next.minimize || next.launchGame) << i;
    }
}

TEST_F(FrameControllerTest, PlaySavesTheSelectedRegionBeforeTheLaunch) {
    finishRun();
    view.selectRegion(Region::Korea);
    EXPECT_TRUE(click(view.playButton).launchGame);
    EXPECT_EQ(readRegionFile(REGION_FILE), Region::Korea);
    // The play button stays enabled after a launch.
    EXPECT_FALSE(view.playButton.disabled);
}

TEST_F(FrameControllerTest, MenuOpensAndClosesAndItsRowsActOnTheSelectedRegion) {
    finishRun();
    click(view.menuButton);
    EXPECT_TRUE(view.menuOpen);
    EXPECT_TRUE(invalidated(view.newsRect, Erase::Yes));
    click(view.menuButton);
    EXPECT_FALSE(view.menuOpen);

    struct Case {
        Region region;
        const wchar_t* program;
    };
    const Case cases[] = {
        {Region::China, L"\\TavrinOptionCN.exe"},
        {Region::Korea, L"\\TavrinOptionKR.exe"},
        {Region::Russia, L"\\TavrinOption.exe"},
        {Region::None, L"\\TavrinOption.exe"},
    };
    for (const Case& c : cases) {
        view.selectRegion(c.region);
        view.menuOpen = true;
        const FrameRequests requests = click(view.optionsItem);
        EXPECT_FALSE(view.menuOpen);
        EXPECT_TRUE(requests.startProgram.ends_with(c.program)) << c.program;
        EXPECT_TRUE(invalidated(view.clientRect, Erase::Yes));
    }

    view.menuOpen = true;
    const FrameRequests repair = click(view.repairItem);
    EXPECT_EQ(repair.startRun, FullCheck::Yes);
    EXPECT_FALSE(view.menuOpen);
    EXPECT_TRUE(view.playButton.disabled);
    EXPECT_TRUE(view.repairItem.disabled);
    EXPECT_TRUE(invalidated(view.playButton.rect(), Erase::No));
}

TEST_F(FrameControllerTest, AnEndedRunEnablesPlayAndFlashesOnce) {
    status.enter(UpdateState::CheckingFiles, L"Checking...");
    EXPECT_FALSE(controller.runFrame(std::nullopt).flash);
    EXPECT_TRUE(view.playButton.disabled);

    view.invalid.take();
    status.enter(UpdateState::Finished, L"Done");
    EXPECT_TRUE(controller.runFrame(std::nullopt).flash);
    EXPECT_FALSE(view.playButton.disabled);
    EXPECT_FALSE(view.repairItem.disabled);
    EXPECT_TRUE(invalidated(view.playButton.rect(), Erase::No));
    EXPECT_FALSE(controller.runFrame(std::nullopt).flash);
}

TEST_F(FrameControllerTest, StatusLineGivesWayToProgressBarsWithLabelsFromTheCounters) {
    status.enter(UpdateState::CheckingFiles, L"Checking files...");
    view.invalid.take();
    controller.runFrame(std::nullopt);
    EXPECT_EQ(view.statusLine, L"Checking files...");
    EXPECT_FALSE(view.upperBar.visible);
    EXPECT_TRUE(invalidated(view.statusRect, Erase::Yes));

    const int MB = 1048576;
    status.enter(UpdateState::UpdatingFiles, L"");
    status.currentFile.set(L"data/maps/town.map");
    status.filesDone = 2;
    status.filesTotal = 120;
    status.bytesDone = 15 * MB;
    status.bytesTotal = 250 * MB;
    status.fileBytesDone = 10;
    status.fileBytesTotal = 40;
    view.invalid.take();
    controller.runFrame(std::nullopt);
    EXPECT_TRUE(view.statusLine.empty());
    EXPECT_TRUE(view.upperBar.visible && view.lowerBar.visible);
    EXPECT_EQ(view.upperBar.value, 10);
    EXPECT_EQ(view.upperBar.maximum, 40);
    EXPECT_NE(view.upperBar.label.find(L"town.map"), std::wstring::npos) << view.upperBar.label;
    EXPECT_EQ(view.lowerBar.label.rfind(L"File 3 of 120 (15 of 250 MB, ", 0), 0u)
        << view.lowerBar.label;
    EXPECT_TRUE(invalidated(view.statusRect, Erase::Yes));
    EXPECT_TRUE(invalidated(view.upperBar.widenedRect(), Erase::Yes));
    EXPECT_TRUE(invalidated(view.lowerBar.widenedRect(), Erase::Yes));

    // Unchanged counters paint nothing again.
    view.invalid.take();
    controller.runFrame(std::nullopt);
    EXPECT_TRUE(view.invalid.empty());
}

TEST_F(FrameControllerTest, LauncherUpdateShowsOneBarUnderTheHeading) {
    status.enter(UpdateState::UpdatingLauncher, L"");
    status.headerText.set(L"Updating launcher to 1.02");
    controller.runFrame(std::nullopt);
    EXPECT_TRUE(view.headerShown);
    EXPECT_EQ(view.headerLine, L"Updating launcher to 1.02");
    EXPECT_FALSE(view.lowerBar.visible);
    EXPECT_EQ(view.upperBar.rect(), view.lowerBar.rect());

    // Back to two bars: the upper one returns to its own place.
    status.enter(UpdateState::UpdatingFiles, L"");
    controller.runFrame(std::nullopt);
    EXPECT_FALSE(view.headerShown);
    EXPECT_EQ(view.upperBar.top, view.bottomPanelTop);
    EXPECT_EQ(view.upperBar.bottom, view.bottomPanelTop + view.barHeight);
}

TEST_F(FrameControllerTest, ProblemReportTakesOverUntilItIsAnswered) {
    struct Case {
        Button WindowView::*answer;
        bool continued;
        bool pendingAfter;
        bool retried;
        bool restartElevated;
    };
    const Case cases[] = {
        {&WindowView::continueAnywaysButton, true, false, false, false},
        {&WindowView::retryButton, false, false, true, false},
        {&WindowView::retryElevatedButton, false, true, false, true},
    };
    for (const Case& c : cases) {
        view.overlayShown = false;
        view.reportShown = false;
        status.reportContinue = false;
        status.reportPending = true;
        view.invalid.take();
        controller.runFrame(std::nullopt);
        EXPECT_TRUE(view.overlayShown && view.reportShown);
        EXPECT_TRUE(invalidated(view.clientRect, Erase::Yes));
        // Only the panel's buttons count while it is shown.
        EXPECT_FALSE(click(view.closeButton).close);
        view.closeButton.clicked = false;

        const FrameRequests requests = click(view.*c.answer);
        EXPECT_EQ(status.reportContinue.load(), c.continued);
        EXPECT_EQ(status.reportPending.load(), c.pendingAfter);
        EXPECT_EQ(requests.startRun == FullCheck::Yes, c.retried);
        EXPECT_EQ(requests.restartElevated, c.restartElevated);
        EXPECT_EQ(view.overlayShown, c.pendingAfter);
    }
}

TEST_F(FrameControllerTest, NewsArrivesOnceAndACardClickOpensItsLink) {
    status.newsText.set(L"H1\nB1\nF1\nhttp://news.invalid/1\nH2\nB2\nF2\nhttp://news.invalid/2");
    controller.runFrame(std::nullopt);
    ASSERT_EQ(view.newsCardCount, 2);
    const FrameRequests requests = click(view.newsCards[1].button);
    ASSERT_EQ(requests.openLinks.size(), 1u);
    EXPECT_EQ(requests.openLinks[0], L"http://news.invalid/2");
    // An unfilled card opens nothing.
    EXPECT_TRUE(click(view.newsCards[2].button).openLinks.empty());
}

TEST_F(FrameControllerTest, ACardWhoseLinkIsNoWebAddressOpensNothing) {
    status.newsText.set(L"H1\nB1\nF1\n/usr/bin/xterm\nH2\nB2\nF2\nHTTPS://news.invalid/2");
    controller.runFrame(std::nullopt);
    ASSERT_EQ(view.newsCardCount, 2);
    EXPECT_TRUE(click(view.newsCards[0].button).openLinks.empty());
    EXPECT_EQ(click(view.newsCards[1].button).openLinks,
              std::vector<std::wstring>{L"HTTPS://news.invalid/2"});
}

TEST_F(FrameControllerTest, APointerOutsideTheWindowEndsHoverAndPress) {
    finishRun();
    view.selectRegion(Region::China);
    // A selected region is a pressed flag, yet nothing waits for the pointer to leave.
    EXPECT_FALSE(controller.watchesPointer());
    view.playButton.hovered = true;
    view.playButton.pressed = true;
    view.invalid.take();
    EXPECT_TRUE(controller.watchesPointer());
    controller.runFrame(platform::WindowPoint{-5, 40});
    EXPECT_FALSE(view.playButton.hovered);
    EXPECT_FALSE(view.playButton.pressed);
    EXPECT_TRUE(invalidated(view.playButton.rect(), Erase::No));
    EXPECT_FALSE(controller.watchesPointer());
    // The selected region is a pressed flag that no pointer move takes away.
    EXPECT_EQ(view.selectedRegion(), Region::China);
}

// The window paints its first frame as soon as it exists, before the first run starts
// and before the controller's first frame; it must be the picture the started run
// shows, or the window would flash another one at its start.
TEST(FirstFrameTest, EqualsTheFrameOnceTheFirstRunHasStarted) {
    TempDir directory;
    const fs::path previous = fs::current_path();
    fs::current_path(directory.path());
    UpdateStatus status;
    WindowView view(853, 480, Elevation::Normal, status);
    view.loadResources();
    view.computeLayout();
    view.createCanvas();
    auto pixels = [&view] {
        const platform::Bitmap& frame = view.frame();
        const unsigned char* data = frame.pixelData();
        return std::vector<unsigned char>(data, data + frame.stride() * frame.height());
    };
    view.paint();
    const std::vector<unsigned char> first = pixels();

    FrameController controller(view, status);
    controller.prepareRun();
    controller.runFrame(std::nullopt);
    view.paint();
    EXPECT_TRUE(pixels() == first);
    fs::current_path(previous);
}

}  // namespace
