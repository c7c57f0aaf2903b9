// The player's clicks on the launcher window: the region flags and the play button,
// the settings menu, dragging by the title strip and the close button.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/e2e/launcher/launcher_session.h"
#include "tests/support/child_process.h"

namespace fs = std::filesystem;

namespace {

// Drives a running launcher on an X display: clicks and drags go to positions taken from the
// painter's layout, and results are read back from the window's pixels, recorded program starts,
// message boxes and lang.cfg. Each expected picture is drawn by the test itself and paired with a
// contrasting one, so that a wait on one rectangle can tell two states apart. Programs expected to
// start are copies of a recorder, put in place before the click that starts them.
const std::wstring UP_TO_DATE = L"У вас установлена последняя версия игры!";

using LauncherInputTest = LauncherTest;
using FlagMember = Button WindowView::*;

// Pointers to members rather than buttons, so one value names the same flag both in a view being
// drawn and in the layout that gives click positions.
const FlagMember FLAGS[] = {&WindowView::ruRegionButton, &WindowView::cnRegionButton,
                            &WindowView::krRegionButton};

// The window after its run, with `selected` the one region chosen (none when null).
Picture readyWith(FlagMember selected, FlagMember toggled = nullptr, bool menuOpen = false) {
    return LauncherTest::painter().draw([=](WindowView& v, UpdateStatus&) {
        showMessage(v, UP_TO_DATE);
        finishRun(v);
        v.menuOpen = menuOpen;
        // The two comparisons act as an exclusive or: `toggled` inverts one flag of the normal
        // picture. With cn selected and kr toggled, both show pressed; with cn selected and cn
        // toggled, none does. A null `toggled` matches no flag and changes nothing.
        for (FlagMember flag : FLAGS) {
            (v.*flag).pressed = (flag == selected) != (flag == toggled);
        }
    });
}

// The copy's name decides which program it stands for. copy_file throws if the target already
// exists, so each target can be installed once.
void installRecorder(const fs::path& target) {
    fs::copy_file(builtProgram("test-programs/argument_recorder"), target);
}

class LauncherReadyTest : public LauncherTest {
protected:
    // A launcher whose run has ended at once: the installation is current.
    void startReady() {
        // Server and game both get version 3, which leaves the run nothing to download. Files the
        // launcher should find at its start, such as lang.cfg, must be written before this call.
        publishGame(3);
        installGame(3);
        launcher = startLauncher();
        window = waitForWindow(*launcher);
        ASSERT_FALSE(window.empty());
        // The contrast is a view without a finished run, compared only at the play button, so
        // clicks start once that button shows its finished state.
        ASSERT_TRUE(waitUntilShows(window, readyWith(nullptr), painter().draw([](auto&, auto&) {}),
                                   layout().playButton.rect()));
    }

    // Each flag shows as chosen exactly when it is `selected`.
    void expectSelected(FlagMember selected) {
        const Picture expected = readyWith(selected);
        for (FlagMember flag : FLAGS) {
            // The contrasting picture differs from the expected one in this flag alone, so every
            // flag is checked by itself, including those that must not be pressed.
            EXPECT_TRUE(waitUntilShows(window, expected, readyWith(selected, flag),
                                       (layout().*flag).rect()));
        }
    }

    static const WindowView& layout() { return painter().layout(); }

    std::unique_ptr<LauncherProcess> launcher;
    std::string window;
};

TEST_F(LauncherReadyTest, RegionFlagsAreARadioGroupAndPlayStartsTheRegionsClient) {
    REQUIRE_DISPLAY();
    work.write("lang.cfg", "cn");
    installRecorder(work.path() / "TavrinClientCN.exe");
    startReady();
    expectSelected(&WindowView::cnRegionButton);
    click(window, layout().ruRegionButton);
    expectSelected(&WindowView::ruRegionButton);
    click(window, layout().krRegionButton);
    expectSelected(&WindowView::krRegionButton);
    click(window, layout().krRegionButton);
    expectSelected(&WindowView::krRegionButton);

    // Declined, or too few fields: the library is asked and nothing starts.
    const std::string credentials = "acc&pwd&user|name\xC8\xE9\xFF&tok\x80\xFEn&extra";
    // Result 0 comes with the complete five-field text, so only the refusal can stop the start;
    // result 1 comes with three fields, so only the missing ones can.
    const struct {
        int result;
        std::string text;
    } silent[] = {{0, credentials}, {1, "acc&pwd&user"}};
    for (const auto& answer : silent) {
        const int callsBefore = authenticationCalls();
        answerAuthentication(answer.result, answer.text);
        click(window, layout().playButton);
        // Waiting for the call keeps the next pass from replacing the answer before this click has
        // used it.
        EXPECT_TRUE(waitUntil([&] { return authenticationCalls() == callsBefore + 1; }));
    }

    // The Korean client is missing.
    answerAuthentication(1, credentials);
    click(window, layout().playButton);
    const std::string box = waitForMessageBox();
    ASSERT_FALSE(box.empty());
    const fs::path directory = fs::canonical(work.path());
    EXPECT_EQ(messages(), std::vector<std::string>{
                              "Ошибка запуска\tОшибка запуска игры. Файл игры не существует: " +
                              (directory / "TavrinClientKR.exe").string()});
    // The region is saved even though its client could not be started.
    EXPECT_EQ(work.read("lang.cfg"), "kr");
    dismiss(box);

    click(window, layout().cnRegionButton);
    click(window, layout().playButton);
    ASSERT_TRUE(waitUntil([&] { return !startedPrograms().empty(); }));
    // A record holds the working directory, the program as it was called and its arguments. The
    // client is called by its bare name, the options programs in the next test by their full path.
    const std::vector<std::string> expected{
        directory.string(), "TavrinClientCN.exe",
        "P=&H1=&H2=MTEwMDQ=&P0=dG9rgP5u&P1=Q19UQVZSSU4=&P2=NDYxMg==&P3=&P4=dXNlcl9uYW1lyOn/"
        "&P5=&PC1=Tg==&PC2=Tg=="};
    EXPECT_EQ(startedPrograms(), std::vector<std::vector<std::string>>{expected});
    EXPECT_EQ(work.read("lang.cfg"), "cn");
    EXPECT_EQ(messages().size(), 1u);
    // Two silent answers, the missing Korean client and the Chinese start make four.
    EXPECT_EQ(authenticationCalls(), 4);
    EXPECT_FALSE(launcher->exitCode(std::chrono::milliseconds(0)));
}

TEST_F(LauncherReadyTest, MenuOpensAndClosesAndOptionsStartsTheRegionsOptionsProgram) {
    REQUIRE_DISPLAY();
    installRecorder(game.path() / "TavrinOption.exe");
    installRecorder(game.path() / "TavrinOptionCN.exe");
    startReady();
    const Rect area = menuArea(layout());
    const Picture closed = readyWith(nullptr);
    const Picture open = readyWith(nullptr, nullptr, true);

    // The gear opens and closes it; a click anywhere outside closes it too.
    click(window, layout().menuButton);
    EXPECT_TRUE(waitUntilShows(window, open, closed, area));
    click(window, layout().menuButton);
    EXPECT_TRUE(waitUntilShows(window, closed, open, area));
    click(window, layout().menuButton);
    EXPECT_TRUE(waitUntilShows(window, open, closed, area));
    click(window, 400, 300);
    EXPECT_TRUE(waitUntilShows(window, closed, open, area));

    // "Options" starts the options program of the chosen region and closes the menu.
    const fs::path directory = fs::canonical(game.path());
    click(window, layout().menuButton);
    ASSERT_TRUE(waitUntilShows(window, open, closed, area));
    click(window, layout().optionsItem);
    EXPECT_TRUE(waitUntilShows(window, closed, open, area));
    // The first start must be recorded before the second is triggered, or the order of the two
    // records would not be certain. No region is chosen yet, which selects the program without a
    // suffix.
    ASSERT_TRUE(waitUntil([&] { return startedPrograms().size() == 1; }));
    click(window, layout().cnRegionButton);
    click(window, layout().menuButton);
    ASSERT_TRUE(waitUntilShows(window, readyWith(&WindowView::cnRegionButton, nullptr, true),
                               closed, area));
    click(window, layout().optionsItem);
    ASSERT_TRUE(waitUntil([&] { return startedPrograms().size() == 2; }));
    const std::vector<std::vector<std::string>> started = startedPrograms();
    EXPECT_EQ(started[0].at(1), (directory / "TavrinOption.exe").string());
    EXPECT_EQ(started[1].at(1), (directory / "TavrinOptionCN.exe").string());
}

TEST_F(LauncherReadyTest, NewsCardOpensItsLinkWithTheDesktop) {
    REQUIRE_DISPLAY();
    // A stand-in for the desktop's opener, found first in the search path.
    fs::create_directory(records.path() / "bin");
    installRecorder(records.path() / "bin" / "xdg-open");
    const std::string path = (records.path() / "bin").string() + ":" + std::getenv("PATH");
    publishGame(3);
    installGame(3);
    // Started by hand instead of through startReady, because the launcher needs the changed search
    // path in its environment.
    launcher = startLauncher({}, {{"PATH", path}});
    window = waitForWindow(*launcher);
    ASSERT_FALSE(window.empty());
    // The fourth line of the news text is the link the opener must receive. The cards are built
    // from the text, so it has to be set first.
    const Picture withNews = painter().draw([](WindowView& v, UpdateStatus& status) {
        status.newsText.set(L"Headline\nBody\n01.01.2026\nhttps://news.invalid/a\n");
        v.buildNewsCards();
    });
    const Picture withoutNews = painter().draw([](WindowView&, UpdateStatus&) {});
    const Button& card = layout().newsCards[0].button;
    ASSERT_TRUE(waitUntilShows(window, withNews, withoutNews, card.rect()));

    click(window, card);
    ASSERT_TRUE(waitUntil([&] { return !startedPrograms().empty(); }));
    EXPECT_EQ(startedPrograms(),
              (std::vector<std::vector<std::string>>{
                  {fs::canonical(work.path()).string(), "xdg-open", "https://news.invalid/a"}}));
}

// Presses at window point (x, y), moves the pointer by (dx, dy) and releases it.
void drag(const Rect& frame, int x, int y, int dx, int dy) {
    // xdotool takes screen coordinates, hence the frame's corner is added. The pointer goes by way
    // of the halfway point, (30, 20) for a drag of (60, 40), with pauses, so that the window sees
    // movement while the button is down.
    const int startX = frame.left + x;
    const int startY = frame.top + y;
    xTool({"xdotool", "mousemove", std::to_string(startX), std::to_string(startY), "mousedown", "1",
           "mousemove", std::to_string(startX + dx / 2), std::to_string(startY + dy / 2), "sleep",
           "0.1", "mousemove", std::to_string(startX + dx), std::to_string(startY + dy), "sleep",
           "0.1", "mouseup", "1"});
}

TEST_F(LauncherReadyTest, TitleStripLeftOfMinimiseDragsTheWindowAndCloseEndsTheProgram) {
    REQUIRE_DISPLAY();
    startReady();
    const Rect placed = frameOf(window);
    EXPECT_EQ(placed, (Rect{73, 110, 926, 590}));

    const Button& minimise = layout().minimizeButton;
    drag(placed, minimise.x - 5, 10, 60, 40);
    // From the placement checked above, this is 133, 150, 986, 630: all four edges shift, so a
    // resize would not match.
    const Rect moved{placed.left + 60, placed.top + 40, placed.right + 60, placed.bottom + 40};
    EXPECT_TRUE(waitUntil([&] { return frameOf(window) == moved; }))
        << frameOf(window).left << ", " << frameOf(window).top;

    // Right of the minimise button the strip holds buttons, not a handle.
    const Button& gear = layout().menuButton;
    // Both drags start from `moved`, since neither may shift the window. The press on the gear is
    // released elsewhere, so the menu must stay closed too.
    drag(moved, gear.x + gear.width / 2, 10, -100, 50);
    drag(moved, minimise.x + 2, 10, -100, 50);
    EXPECT_EQ(frameOf(window), moved);
    EXPECT_TRUE(waitUntilShows(window, readyWith(nullptr), readyWith(nullptr, nullptr, true),
                               menuArea(layout())));

    click(window, layout().closeButton);
    EXPECT_EQ(launcher->exitCode(std::chrono::seconds(10)), 0);
    EXPECT_TRUE(launcherWindows().empty());
}

}  // namespace
