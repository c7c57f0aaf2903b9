// The command line and the single-instance rule of the launcher program: a second
// start, "-ignoreinstances", a marker held without a window, and "-uninstall".
#include <gtest/gtest.h>

#include <filesystem>

#include "app/launcher_window.h"
#include "platform/system.h"
#include "tests/e2e/launcher/launcher_session.h"
#include "tests/support/background_process.h"
#include "tests/support/child_process.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using LauncherInstanceTest = LauncherTest;

// Matches text in what xprop prints for WM_STATE, a property that the window manager sets, so the
// answer depends on a display started with one.
bool hasState(const std::string& window, const std::string& state) {
    return xTool({"xprop", "-id", window, "WM_STATE"}).find(state) != std::string::npos;
}

TEST_F(LauncherInstanceTest, SecondStartBringsTheFirstWindowToTheFrontAndEnds) {
    REQUIRE_DISPLAY(WindowManager::Openbox);
    publishGame(3);
    installGame(3);
    auto first = startLauncher();
    const std::string window = waitForWindow(*first);
    ASSERT_FALSE(window.empty());
    click(window, painter().layout().minimizeButton);
    // The second start must find the window already iconic; without this wait the check for
    // "Normal" below could pass on a window that had not yet been minimised.
    ASSERT_TRUE(waitUntil([&] { return hasState(window, "Iconic"); }));

    auto second = startLauncher();
    EXPECT_EQ(second->exitCode(10s), 0);
    EXPECT_TRUE(waitUntil([&] { return hasState(window, "Normal") && isActive(window); }));
    EXPECT_EQ(launcherWindows(), std::vector<std::string>{window});
    EXPECT_TRUE(messages().empty());
    // A limit of 0 ms still polls once, and an exit code of 0 would be an engaged optional, so
    // even a normal end would fail here.
    EXPECT_FALSE(first->exitCode(0ms));

    // Closed from the window manager, the window takes the program with it.
    xTool({"xdotool", "key", "--clearmodifiers", "alt+F4"});
    EXPECT_EQ(first->exitCode(10s), 0);
}

TEST_F(LauncherInstanceTest, IgnoreInstancesOpensAnotherWindowAndTakesNoMarker) {
    REQUIRE_DISPLAY();
    publishGame(3);
    installGame(3);
    auto first = startLauncher();
    const std::string firstWindow = waitForWindow(*first);
    ASSERT_FALSE(firstWindow.empty());

    auto second = startLauncher({"-ignoreinstances"});
    const std::string secondWindow = waitForWindow(*second);
    EXPECT_FALSE(secondWindow.empty());
    EXPECT_NE(secondWindow, firstWindow);
    EXPECT_FALSE(first->exitCode(0ms));

    // Once the first has gone, nothing marks a running launcher any more.
    first.reset();
    // The reset has killed and reaped the first process, while the second still shows its window.
    // A window for this third start shows that the second holds no marker.
    auto third = startLauncher();
    EXPECT_FALSE(waitForWindow(*third).empty());
    EXPECT_EQ(launcherWindows().size(), 2u);
    EXPECT_TRUE(messages().empty());
}

TEST_F(LauncherInstanceTest, MarkerHeldWithoutAWindowAsksToCloseThePreviousInstance) {
    REQUIRE_DISPLAY();
    BackgroundProcess holder(builtProgram("test-programs/window_probe"),
                             {"hold", platform::toUtf8(INSTANCE_NAME)});
    // Wait for the probe's own word that it holds the name; a launcher started earlier could win
    // the race and open normally.
    ASSERT_EQ(holder.readLine(10s), "acquired");

    auto launcher = startLauncher();
    const std::string box = waitForMessageBox();
    ASSERT_FALSE(box.empty());
    EXPECT_EQ(messages(), std::vector<std::string>{
                              "Error!\tPlease close any previous instances of this program and "
                              "try again."});
    EXPECT_FALSE(launcher->exitCode(0ms));
    dismiss(box);
    EXPECT_EQ(launcher->exitCode(10s), 0);
    EXPECT_TRUE(launcherWindows().empty());
}

TEST_F(LauncherInstanceTest, UninstallRemovesTheRecordedGameAndShowsNothing) {
    REQUIRE_DISPLAY();
    publishGame(3);
    // A line that leads out of the game directory is never followed.
    const std::string outside = "../" + work.path().filename().string() + "/outside.txt";
    // The lines mix CRLF with LF and backslashes with slashes, so d\e\b.dat has to match the file
    // d/e/b.dat.
    game.write("unins.ini", "a.txt\r\nd\\e\\b.dat\nd/keep/c.dat\n" + outside + "\n");
    for (const char* file : {"a.txt", "a.txt.gz", "d/e/b.dat", "d/e/b.dat.gz", "d/keep/c.dat",
                             "d/keep/mine.txt", "notes.txt", "lang.cfg", "TavrinLauncher.ini"}) {
        game.write(file, "x");
    }
    work.write("outside.txt", "x");
    // Unlike d/e, which loses its last file to the uninstall, this directory was empty from the
    // start and is expected to stay.
    fs::create_directory(game.path() / "empty");

    auto launcher = startLauncher({"-uninstall"});
    EXPECT_EQ(launcher->exitCode(10s), 0);
    // The recorded files go together with their ".gz" neighbours, unins.ini and
    // TavrinLauncher.ini. d/keep stays because mine.txt, which no line names, is still in it.
    EXPECT_EQ(entriesUnder(game.path()),
              (std::set<std::string>{"TavrinAuth.dll", "TavrinGameLauncher", "d", "d/keep",
                                     "d/keep/mine.txt", "empty", "lang.cfg", "notes.txt"}));
    EXPECT_EQ(work.read("outside.txt"), "x");
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(server->requests().empty());
    // This display runs no window manager, whose own windows would also be children of the root.
    EXPECT_NE(xTool({"xwininfo", "-root", "-children"}).find("0 children"), std::string::npos);
}

}  // namespace
