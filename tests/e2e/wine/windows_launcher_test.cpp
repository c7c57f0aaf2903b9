// The Windows launcher and tavrin-patch.exe as a player and an operator meet them,
// under Wine on a private X server against the loopback update server: an update run
// to its final message, the close button, the single-instance rule, the uninstall
// mode, the game client's start through the authentication library, and a headless
// update.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/e2e/launcher/launcher_session.h"
#include "tests/support/child_process.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

const std::wstring UPDATED = L"All files have been successfully updated!";
const std::wstring UP_TO_DATE = L"У вас установлена последняя версия игры!";

class WindowsLauncherTest : public LauncherTest {
protected:
    // Chooses the Windows build once, so every test of this suite starts that launcher through the
    // helpers of the shared fixture.
    WindowsLauncherTest() : LauncherTest(LauncherBuild::Windows) {}

    // Comes from the same painter that draws the expected pictures, so the rectangles compared and
    // the buttons clicked agree with those drawings.
    static const WindowView& layout() { return painter().layout(); }

    // Keeps a screenshot of the window beside the test programs for people to look at.
    static void keepScreenshot(const std::string& window, const std::string& name) {
        const fs::path directory = builtProgram("test-artifacts");
        fs::create_directories(directory);
        // The result of the capture is not looked at: the picture is for people, and the tests
        // decide by their own comparisons.
        xTool({"import", "-window", window, (directory / name).string()});
    }

    // A Windows program of the cross build.
    static fs::path windowsProgram(const std::string& relative) {
        // TAVRIN_WINDOWS_BIN must be set in the environment of the test run, since the path is
        // built directly on its value.
        return fs::path(std::getenv("TAVRIN_WINDOWS_BIN")) / relative;
    }
};

TEST_F(WindowsLauncherTest, UpdatesTheGameShowsTheFinalMessageAndEndsByTheCloseButton) {
    REQUIRE_DISPLAY();
    publishGame(3);
    auto launcher = startLauncher();
    const std::string window = waitForWindow(*launcher);
    ASSERT_FALSE(window.empty());

    // Each wait below takes the expected picture and a contrasting one of the same window: a
    // message band holding only a space for the messages, and the window before finishRun for the
    // play button.
    const Picture blankBand =
        painter().draw([](WindowView& v, UpdateStatus&) { showMessage(v, L" "); });
    const Picture updated =
        painter().draw([](WindowView& v, UpdateStatus&) { showMessage(v, UPDATED); });
    const Picture initializing = painter().draw([](WindowView&, UpdateStatus&) {});
    const Picture playable = painter().draw([](WindowView& v, UpdateStatus&) { finishRun(v); });
    // This wait comes first, so the check that the other message is absent looks at a window that
    // already shows its final text.
    EXPECT_TRUE(waitUntilShows(window, updated, blankBand, layout().statusRect));
    const Picture upToDate =
        painter().draw([](WindowView& v, UpdateStatus&) { showMessage(v, UP_TO_DATE); });
    // The looser likeness to another system's drawing still tells messages apart.
    EXPECT_FALSE(waitUntilShows(window, upToDate, blankBand, layout().statusRect));
    EXPECT_TRUE(waitUntilShows(window, playable, initializing, layout().playButton.rect()));
    keepScreenshot(window, "windows-launcher-updated.png");
    EXPECT_EQ(game.read("a.txt"), source.read("a.txt"));
    EXPECT_EQ(game.read("b.bin"), source.read("b.bin"));
    // The version is stored as bare text, "3" after publishGame(3), and the uninstall list holds
    // one path per line with CR LF endings.
    EXPECT_EQ(game.read("TavrinLauncher.ini"), "3");
    EXPECT_EQ(game.read("unins.ini"), "a.txt\r\nb.bin\r\n");

    click(window, layout().closeButton);
    EXPECT_EQ(launcher->exitCode(10s), 0);
    EXPECT_TRUE(messages().empty());
}

TEST_F(WindowsLauncherTest, SecondStartRestoresTheFirstWindowAndEnds) {
    // Minimising is carried out by a window manager, so this test asks for one.
    REQUIRE_DISPLAY(WindowManager::Openbox);
    publishGame(3);
    installGame(3);
    auto first = startLauncher();
    const std::string window = waitForWindow(*first);
    ASSERT_FALSE(window.empty());
    click(window, layout().minimizeButton);
    // A frame width of 0 stands for the minimised window. Without this wait the later check for a
    // width above 0 could pass before the window was ever minimised, and would prove nothing about
    // the second start.
    ASSERT_TRUE(waitUntil([&] { return frameOf(window).width() == 0; }));

    auto second = startLauncher();
    EXPECT_EQ(second->exitCode(20s), 0);
    EXPECT_TRUE(waitUntil([&] { return frameOf(window).width() > 0; }));
    // Exactly the first window's identifier is expected, so neither an extra window nor a
    // replacement for the first one passes.
    EXPECT_EQ(launcherWindows(), std::vector<std::string>{window});
    EXPECT_TRUE(messages().empty());
    // The zero wait only asks whether the process has ended by now: the first launcher must
    // outlive the second.
    EXPECT_FALSE(first->exitCode(0ms));
}

TEST_F(WindowsLauncherTest, UninstallRemovesTheRecordedGameAndShowsNothing) {
    REQUIRE_DISPLAY();
    // The list mixes CR LF with LF and backslashes with slashes, and its last entry points out of
    // the game directory. The uninstall has to read both forms of line and path.
    game.write("unins.ini", "a.txt\r\nd\\e\\b.dat\nd/keep/c.dat\n..\\outside.txt\n");
    // The two .gz files are not listed but sit beside listed files. The files mine.txt, notes.txt
    // and lang.cfg are not listed either, and belong to what must stay.
    for (const char* file : {"a.txt", "a.txt.gz", "d/e/b.dat", "d/e/b.dat.gz", "d/keep/c.dat",
                             "d/keep/mine.txt", "notes.txt", "lang.cfg", "TavrinLauncher.ini"}) {
        game.write(file, "x");
    }
    auto launcher = startLauncher({"-uninstall"});
    EXPECT_EQ(launcher->exitCode(20s), 0);
    // The .gz neighbours go together with their listed files, and so do both .ini files. Directory
    // d/e disappears once b.dat and its .gz are gone, while d/keep stays because mine.txt is still
    // in it.
    EXPECT_EQ(entriesUnder(game.path()),
              (std::set<std::string>{"TavrinAuth.dll", "TavrinGameLauncher.exe", "d", "d/keep",
                                     "d/keep/mine.txt", "lang.cfg", "notes.txt"}));
    EXPECT_TRUE(messages().empty());
}

TEST_F(WindowsLauncherTest, PlayStartsTheRegionsClientWithTheAuthenticationFields) {
    REQUIRE_DISPLAY();
    work.write("lang.cfg", "cn");
    // The recorder takes the client's file name, so a start leaves its directory and arguments for
    // startedPrograms to read. With "cn" in lang.cfg the launcher has to pick this name.
    fs::copy_file(windowsProgram("test-programs/argument_recorder.exe"),
                  work.path() / "TavrinClientCN.exe");
    publishGame(3);
    // The installed version equals the published one, so the run ends with the up-to-date message.
    installGame(3);
    auto launcher = startLauncher();
    const std::string window = waitForWindow(*launcher);
    ASSERT_FALSE(window.empty());
    const Picture ready = painter().draw([](WindowView& v, UpdateStatus&) {
        showMessage(v, UP_TO_DATE);
        finishRun(v);
    });
    const Picture initializing = painter().draw([](WindowView&, UpdateStatus&) {});
    // The click below has an effect only once the play button is ready, so a failure here ends the
    // test.
    ASSERT_TRUE(waitUntilShows(window, ready, initializing, layout().playButton.rect()));
    // The Russian message is drawn in a system family: the picture shows it legible.
    keepScreenshot(window, "windows-launcher-up-to-date.png");

    // The answer has to be in place before the click that asks for it. Its fields are divided by
    // '&', and two of them carry bytes above 0x7F, which must reach the client unharmed.
    answerAuthentication(1, "acc&pwd&user|name\xC8\xE9\xFF&tok\x80\xFEn&extra");
    click(window, layout().playButton);
    ASSERT_TRUE(waitUntil([&] { return !startedPrograms().empty(); }, 20s));
    const std::vector<std::string> expected{
        launcherPath(fs::canonical(work.path())), "TavrinClientCN.exe",
        "P=&H1=&H2=MTEwMDQ=&P0=dG9rgP5u&P1=Q19UQVZSSU4=&P2=NDYxMg==&P3=&P4=dXNlcl9uYW1lyOn/"
        "&P5=&PC1=Tg==&PC2=Tg=="};
    // The argument text is compared whole, so fields without a value, such as P= and P3=, must be
    // passed too, in this order.
    EXPECT_EQ(startedPrograms(), std::vector<std::vector<std::string>>{expected});
    EXPECT_EQ(authenticationCalls(), 1);
    EXPECT_TRUE(messages().empty());
}

TEST_F(WindowsLauncherTest, TavrinPatchUpdateBringsTheGameToThePublishedState) {
    REQUIRE_DISPLAY();
    publishGame(4);
    // An outdated a.txt shows that the update replaces a file whose content differs, besides
    // fetching what is absent.
    game.write("a.txt", "stale");
    const ChildResult result = runChild(fs::path(TAVRIN_SOURCE_DIR) / "cmake" / "wine-run",
                                        {windowsProgram("tavrin-patch.exe").string(), "update",
                                         launcherPath(game.path()), "--server", server->address()});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    // A Windows program ends its lines with CR LF.
    EXPECT_EQ(result.output, "All files have been successfully updated!\r\n");
    EXPECT_EQ(game.read("a.txt"), source.read("a.txt"));
    EXPECT_EQ(game.read("b.bin"), source.read("b.bin"));
    EXPECT_EQ(game.read("TavrinLauncher.ini"), "4");
}

}  // namespace
