// Update runs as the launcher's window shows them: the status line, the progress
// bars, the play button and the repair row, the window's call for attention, a repair
// run and the problem report.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/launcher/launcher_session.h"
#include "tests/support/background_process.h"
#include "tests/support/child_process.h"
#include "tests/support/unopenable_file.h"

namespace {

// The tests paint this text and compare pixels, so a wording that differs from the launcher's own
// would make the waits on the status line fail.
const std::wstring UP_TO_DATE = L"У вас установлена последняя версия игры!";
const std::wstring UPDATED = L"All files have been successfully updated!";
const std::string NEWS = "/patch/news.txt";
const std::string PACKED_B = "/patch/3/files/b.bin.gz";

using LauncherStartTest = LauncherTest;

// The window manager's mark of a window that asks for attention, or the hint itself.
bool demandsAttention(const std::string& window) {
    // Either mark is enough, and the second xprop call runs only when the first finds nothing.
    return xTool({"xprop", "-id", window, "_NET_WM_STATE"}).find("DEMANDS_ATTENTION") !=
               std::string::npos ||
           xTool({"xprop", "-id", window, "WM_HINTS"}).find("urgent") != std::string::npos;
}

// Counts exact matches of the path, repeats included, as the server's list stands at this moment.
// A test that expects a request still to come has to call it again inside waitUntil.
int requestsFor(const TestHttpServer& server, const std::string& path) {
    const std::vector<std::string> all = server.requests();
    return static_cast<int>(std::count(all.begin(), all.end(), path));
}

// Holds the compressed copy of b.bin half-way until the test releases it.
void holdPackedB(TestHttpServer& server, const TempDir& serverRoot) {
    // The copy is read from the published tree, so publishGame has to run first. The same bytes
    // become the held answer, which stops after half of them.
    const std::string packed = serverRoot.read("patch/3/files/b.bin.gz");
    server.on(PACKED_B, HttpBehaviour::held(packed, packed.size() / 2));
}

// Two held answers stop the run at known points: the news before anything has arrived, the packed
// b.bin in the middle of the downloads. Both are set before the launcher starts, since otherwise
// the run could pass a point before the test looks at it.
TEST_F(LauncherStartTest, ShowsInitializingThenProgressThenTheFinalMessageAndFlashes) {
    REQUIRE_DISPLAY(WindowManager::Openbox);
    publishGame(3);
    server->on(NEWS, HttpBehaviour::held(serverRoot.read("patch/news.txt"), 0));
    holdPackedB(*server, serverRoot);
    auto launcher = startLauncher();
    const std::string window = waitForWindow(*launcher);
    ASSERT_FALSE(window.empty());
    const WindowView& layout = painter().layout();

    // Nothing has come from the server yet.
    const Picture initializing = painter().draw([](WindowView&, UpdateStatus&) {});
    // A message of one space stands for the band without lettering. Only pixels where two
    // references differ are judged, so against this picture the letters themselves decide.
    const Picture blankBand =
        painter().draw([](WindowView& v, UpdateStatus&) { showMessage(v, L" "); });
    // Only the play button's area of this picture is compared, so its status line, still the
    // initial one, does not matter.
    const Picture playable = painter().draw([](WindowView& v, UpdateStatus&) { finishRun(v); });
    EXPECT_TRUE(waitUntilShows(window, initializing, blankBand, layout.statusRect));
    // The order of the pictures matters: first the state that must be on screen, then the one it
    // must be told from. Here the play button has to look disabled.
    EXPECT_TRUE(waitUntilShows(window, initializing, playable, layout.playButton.rect()));

    // The run goes on until it reaches b.bin, which stops half-way.
    server->release(NEWS);
    const Picture progress = painter().draw([](WindowView& v, UpdateStatus&) { showProgress(v); });
    // The strip between the bars is shaded behind a message and bare in progress, so it tells the
    // two states apart whatever the bars' fill is.
    EXPECT_TRUE(waitUntilShows(window, progress, initializing, barGap(layout)));
    EXPECT_TRUE(waitUntilShows(window, progress, playable, layout.playButton.rect()));
    click(window, layout.menuButton);
    const Picture busyMenu = painter().draw([](WindowView& v, UpdateStatus&) {
        showProgress(v);
        v.menuOpen = true;
    });
    // Differs from the busy menu only in the usable repair row, so the comparison shows that
    // repair stays disabled while a run is going on.
    const Picture readyMenu = painter().draw([](WindowView& v, UpdateStatus&) {
        showProgress(v);
        v.menuOpen = true;
        v.repairItem.disabled = false;
    });
    EXPECT_TRUE(waitUntilShows(window, busyMenu, readyMenu, repairRowArea(layout)));
    // A click on a bare spot outside the menu closes it, which the next line confirms. The later
    // pictures of this run expect it closed.
    click(window, 560, 200);
    EXPECT_TRUE(waitUntilShows(window, progress, busyMenu, menuArea(layout)));

    // Another window has the focus when the run ends.
    BackgroundProcess other(builtProgram("test-programs/window_probe"),
                            {"window", "OtherProgramWindow"});
    // The launcher must have lost the focus and some window must hold it. Without the second
    // condition, a moment with no active window at all would end the wait too early.
    ASSERT_TRUE(waitUntil([&] {
        return !isActive(window) && !xTool({"xdotool", "getactivewindow"}).empty();
    }));
    // Checked before the release, so that a mark found afterwards can only have come with the end
    // of the run.
    EXPECT_FALSE(demandsAttention(window));
    server->release(PACKED_B);
    const Picture updated =
        painter().draw([](WindowView& v, UpdateStatus&) { showMessage(v, UPDATED); });
    EXPECT_TRUE(waitUntilShows(window, updated, blankBand, layout.statusRect));
    EXPECT_TRUE(waitUntilShows(window, playable, initializing, layout.playButton.rect()));
    EXPECT_TRUE(waitUntil([&] { return demandsAttention(window); }));
    EXPECT_EQ(game.read("b.bin"), source.read("b.bin"));
    EXPECT_EQ(game.read("TavrinLauncher.ini"), "3");

    click(window, layout.menuButton);
    const Picture finishedMenu = painter().draw([](WindowView& v, UpdateStatus&) {
        showMessage(v, UPDATED);
        finishRun(v);
        v.menuOpen = true;
    });
    // The same row that was compared as disabled during the run must now look usable.
    EXPECT_TRUE(waitUntilShows(window, finishedMenu, busyMenu, repairRowArea(layout)));
}

TEST_F(LauncherStartTest, RepairChecksEveryFileAndSaysRepairingMeanwhile) {
    REQUIRE_DISPLAY();
    publishGame(3);
    installGame(3);
    std::string damaged = source.read("b.bin");
    // Flipping bits of one byte leaves the size as it was, so only a look at the content can find
    // the damage. It is done after installGame, which would otherwise have nothing damaged to
    // leave in place.
    damaged[100] ^= 0x55;
    game.write("b.bin", damaged);
    holdPackedB(*server, serverRoot);
    auto launcher = startLauncher();
    const std::string window = waitForWindow(*launcher);
    ASSERT_FALSE(window.empty());
    const WindowView& layout = painter().layout();

    // The installation counts as current: nothing is checked.
    const Picture upToDate = painter().draw([](WindowView& v, UpdateStatus&) {
        showMessage(v, UP_TO_DATE);
        finishRun(v);
    });
    const Picture blankBand =
        painter().draw([](WindowView& v, UpdateStatus&) { showMessage(v, L" "); });
    ASSERT_TRUE(waitUntilShows(window, upToDate, blankBand, layout.statusRect));
    // No request for the file list means that the damaged b.bin has gone unnoticed so far, and
    // that the single request counted later belongs to the repair.
    EXPECT_EQ(requestsFor(*server, "/patch/3/checksumms.txt.gz"), 0);

    click(window, layout.menuButton);
    const Picture menu = painter().draw([](WindowView& v, UpdateStatus&) {
        showMessage(v, UP_TO_DATE);
        finishRun(v);
        v.menuOpen = true;
    });
    // An assertion, because the next click only makes sense with the menu on screen.
    ASSERT_TRUE(waitUntilShows(window, menu, upToDate, menuArea(layout)));
    click(window, layout.repairItem);
    const Picture progress = painter().draw([](WindowView& v, UpdateStatus&) { showProgress(v); });
    EXPECT_TRUE(waitUntilShows(window, progress, menu, menuArea(layout)));
    EXPECT_TRUE(waitUntilShows(window, progress, upToDate, barGap(layout)));
    // b.bin is asked for by range first; the held answer ignores it, so the whole copy
    // follows.
    EXPECT_TRUE(waitUntil([&] { return requestsFor(*server, PACKED_B) >= 1; }));
    EXPECT_EQ(requestsFor(*server, "/patch/3/checksumms.txt.gz"), 1);

    click(window, layout.menuButton);
    // The two pictures differ in nothing but the full check flag, so comparing them judges just
    // what the repair row shows for it.
    const auto repairingMenu = [](bool fullCheck) {
        return painter().draw([fullCheck](WindowView& v, UpdateStatus& status) {
            showProgress(v);
            v.menuOpen = true;
            status.fullCheck = fullCheck;
        });
    };
    EXPECT_TRUE(
        waitUntilShows(window, repairingMenu(true), repairingMenu(false), repairRowArea(layout)));

    server->release(PACKED_B);
    // The menu opened during the repair is still open, so the expected picture has it open as
    // well.
    const Picture repaired = painter().draw([](WindowView& v, UpdateStatus&) {
        showMessage(v, UPDATED);
        finishRun(v);
        v.menuOpen = true;
    });
    EXPECT_TRUE(waitUntilShows(window, repaired, blankBand, layout.statusRect));
    // With the run over, the row must have gone back from its repairing look to the usable one.
    EXPECT_TRUE(waitUntilShows(window, repaired, repairingMenu(true), repairRowArea(layout)));
    EXPECT_EQ(game.read("b.bin"), source.read("b.bin"));
}

TEST_F(LauncherStartTest, UncheckableFileBringsUpTheReportWhoseAnswersAct) {
    REQUIRE_DISPLAY();
    source.write("data/locked.bin", "locked");
    publishGame(3);
    game.write("a.txt", "alpha");
    std::filesystem::create_directories(game.path() / "data");
    // Published with the game but impossible to open here, so the check can neither accept nor
    // reject it and has to ask the player.
    createUnopenableFile(game.path() / "data" / "locked.bin");
    auto launcher = startLauncher();
    const std::string window = waitForWindow(*launcher);
    ASSERT_FALSE(window.empty());
    const WindowView& layout = painter().layout();

    // The report covers the window; "Continue anyways" and its arrow sit over the
    // play button.
    const Picture report = painter().draw([](WindowView& v, UpdateStatus&) {
        showProgress(v);
        v.overlayShown = true;
        v.reportShown = true;
    });
    const Picture progress = painter().draw([](WindowView& v, UpdateStatus&) { showProgress(v); });
    const Button& arrow = layout.continueAnywaysButton;
    // Runs from the play button's left edge to the arrow's right edge, at the arrow's height, so
    // it takes in the label as well as the arrow.
    const Rect continueRow{layout.playButton.x, arrow.y, arrow.x + arrow.width,
                           arrow.y + arrow.height};
    ASSERT_TRUE(waitUntilShows(window, report, progress, continueRow));
    // While the report waits for an answer, the version record does not claim version 3.
    EXPECT_EQ(game.read("TavrinLauncher.ini"), "0");

    // "Try again" closes the report, ends this run and starts a full check: with the
    // installation marked current meanwhile, only a full check fetches the file list
    // (held for now) and looks at the files again.
    const std::string list = "/patch/3/checksumms.txt.gz";
    server->on(list, HttpBehaviour::held(serverRoot.read("patch/3/checksumms.txt.gz"), 0));
    game.write("TavrinLauncher.ini", "3");
    click(window, layout.retryButton);
    EXPECT_TRUE(waitUntilShows(window, progress, report, continueRow));
    // One request from the first run and one from the full check.
    EXPECT_TRUE(waitUntil([&] { return requestsFor(*server, list) == 2; }));
    server->release(list);
    // The file still cannot be opened, so the second check ends in the same report.
    EXPECT_TRUE(waitUntilShows(window, report, progress, continueRow));
    // Neither run may download anything before the player has answered.
    EXPECT_EQ(requestsFor(*server, PACKED_B), 0);

    // "Continue anyways" goes on to the downloads.
    click(window, arrow);
    const Picture updated = painter().draw([](WindowView& v, UpdateStatus&) {
        showMessage(v, UPDATED);
        finishRun(v);
    });
    EXPECT_TRUE(waitUntilShows(window, updated, report, continueRow));
    EXPECT_TRUE(waitUntilShows(window, updated, progress, layout.statusRect));
    EXPECT_EQ(requestsFor(*server, PACKED_B), 1);
    EXPECT_EQ(game.read("b.bin"), source.read("b.bin"));
    // One request for each of the two runs: continuing resumed the second run and did not start a
    // third.
    EXPECT_EQ(requestsFor(*server, "/patch/latest.txt"), 2);
}

}  // namespace
