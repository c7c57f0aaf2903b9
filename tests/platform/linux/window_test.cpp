/*
 * Drives one real window at a time from two sides. The test thread pulls messages with waitMessage
 * and answers paints, while command-line X tools inject pointer and key input and read back
 * geometry, properties and screen pixels. Apart from the case without a display, a test starts its
 * own XServer before it creates a window and is skipped when none runs. waitFor and pump are the
 * message loops, and both discard what they are not asked for, so the order in which a test waits
 * matters. Rectangles are in screen coordinates and messages in window coordinates, which differ
 * by the window's left and top.
 */
#include "platform/window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <future>
#include <sstream>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/x_server.h"

namespace {

using platform::MessageKind;
using platform::Window;
using platform::WindowMessage;
using platform::WindowRect;

// A class name that no other test uses; plain letters, since xdotool takes it as a
// pattern.
std::wstring uniqueClassName() {
    // The process id separates test processes that run side by side and the counter separates
    // windows within one: process 4321 gets TavrinWindowTest4321x1, then TavrinWindowTest4321x2.
    static int counter = 0;
    return L"TavrinWindowTest" + std::to_wstring(getpid()) + L"x" + std::to_wstring(++counter);
}

// Cuts each wchar_t down to one char, which is right only for ASCII, such as the names from
// uniqueClassName.
std::string narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

// A picture of one opaque colour, as the painter hands it over.
struct Picture {
    int width;
    int height;
    std::vector<std::uint32_t> pixels;

    // Pixels lie row by row without padding, so a 960 by 540 picture holds 518400 values.
    Picture(int w, int h, std::uint32_t colour) : width(w), height(h), pixels(w * h, colour) {}
    void presentTo(Window& window) const {
        // The stride is in bytes, four per pixel. The colour test shows the layout: 0xFF102030
        // appears on screen as #102030, with the alpha in the top byte.
        window.present(reinterpret_cast<const unsigned char*>(pixels.data()), width, height,
                       width * 4);
    }
};

// Handles messages until one of `kind` arrives; paints are answered with `picture`.
std::optional<WindowMessage> waitFor(Window& window, MessageKind kind, const Picture& picture) {
    // Stays empty when ten seconds pass without the message, so callers assert on the result
    // before they read it.
    std::optional<WindowMessage> found;
    waitUntil([&] { return found.has_value(); }, std::chrono::seconds(10),
              [&] {
                  // The wait is short so that control soon returns to waitUntil, which checks the
                  // condition and the time limit.
                  WindowMessage message = window.waitMessage(20);
                  // A paint that is itself awaited goes back unanswered: the caller wants to check
                  // its area first and then present a picture of its own.
                  if (message.kind == MessageKind::Paint && kind != MessageKind::Paint) {
                      picture.presentTo(window);
                  }
                  // Messages of other kinds are lost here. Waiting for a release before its press
                  // would throw the press away.
                  if (message.kind == kind) {
                      found = message;
                  }
              });
    return found;
}

// Lets the window handle its messages for a while (answering paints).
void pump(Window& window, const Picture& picture, int times = 10) {
    // With nothing arriving, the default ten rounds take about 100 ms. Messages other than paints
    // are dropped, which also makes this a way to empty the queue.
    for (int i = 0; i < times; ++i) {
        if (window.waitMessage(10).kind == MessageKind::Paint) {
            picture.presentTo(window);
        }
    }
}

// Takes the first line of the search result. With no newline, find gives npos and substr returns
// the whole output, so an empty result stays an empty id.
std::string windowIdOf(const std::wstring& className) {
    std::string found = xTool({"xdotool", "search", "--class", narrow(className)});
    return found.substr(0, found.find('\n'));
}

// stoi skips the blanks after the label and stops at the first character that is not a digit, so
// "Width: 960" gives 960. A missing label gives -99999, which no expected rectangle contains.
int xwininfoValue(const std::string& info, const std::string& label) {
    std::size_t at = info.find(label);
    return at == std::string::npos ? -99999 : std::stoi(info.substr(at + label.size()));
}

// xwininfo tells a corner and a size, so the far edges are sums: 480 + 960 = 1440. Right and
// bottom therefore lie just past the last pixel.
WindowRect screenFrameOf(const std::string& windowId) {
    std::string info = xTool({"xwininfo", "-id", windowId});
    int x = xwininfoValue(info, "Absolute upper-left X:");
    int y = xwininfoValue(info, "Absolute upper-left Y:");
    return {x, y, x + xwininfoValue(info, "Width:"), y + xwininfoValue(info, "Height:")};
}

// The colour on the screen at (x, y) as #RRGGBB.
std::string screenColourAt(int x, int y) {
    std::string text =
        xTool({"import", "-window", "root", "-crop",
               "1x1+" + std::to_string(x) + "+" + std::to_string(y), "-depth", "8", "txt:-"});
    // The text output opens with a header line that has a '#' of its own, so the search starts at
    // the first line break.
    std::size_t hash = text.find('#', text.find('\n'));
    // Seven characters are the '#' and six hex digits. Without a pixel line the result is empty
    // and matches no expected colour.
    return hash == std::string::npos ? std::string() : text.substr(hash, 7);
}

bool sameRect(const WindowRect& a, const WindowRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string describe(const WindowRect& r) {
    std::ostringstream out;
    out << r.left << "," << r.top << " " << r.right << "," << r.bottom;
    return out.str();
}

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave only the helper and the test would run on.
#define REQUIRE_X_SERVER(server)                        \
    if (!(server).running()) {                          \
        GTEST_SKIP() << "no X server could be started"; \
    }

struct PlacementCase {
    int screenWidth;
    int screenHeight;
    WindowRect expected;  // centred as the launcher computes it, possibly off screen
};

TEST(WindowTest, OpensCentredWithItsClassAndShowsWhatIsPresented) {
    // In the second case the window is 853 by 480 on a screen 800 wide: (800 - 853) / 2 is -26
    // once the fraction is dropped, and (600 - 480) / 2 is 60. Both side edges are off screen, and
    // the position must still be kept as asked.
    const PlacementCase cases[] = {
        {1920, 1080, {480, 270, 1440, 810}},
        {800, 600, {-26, 60, 827, 540}},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.screenWidth);
        XServer server(c.screenWidth, c.screenHeight);
        REQUIRE_X_SERVER(server);
        std::optional<platform::DisplayMode> mode = platform::primaryDisplayMode();
        ASSERT_TRUE(mode);
        EXPECT_EQ(mode->width, c.screenWidth);
        EXPECT_EQ(mode->height, c.screenHeight);
        EXPECT_EQ(mode->refreshRate, 60);  // the virtual screen reports 0 Hz

        const std::wstring name = uniqueClassName();
        std::optional<Window> window = Window::create(name, L"Окно", c.expected);
        ASSERT_TRUE(window);
        const int width = c.expected.right - c.expected.left;
        const int height = c.expected.bottom - c.expected.top;
        // The one-pixel picture is only a placeholder, since waitFor does not present anything
        // while it waits for a paint.
        std::optional<WindowMessage> paint = waitFor(*window, MessageKind::Paint, Picture(1, 1, 0));
        ASSERT_TRUE(paint);
        EXPECT_TRUE(sameRect(paint->area, {0, 0, width, height})) << describe(paint->area);
        Picture(width, height, 0xFF102030).presentTo(*window);

        const std::string id = windowIdOf(name);
        ASSERT_FALSE(id.empty());
        EXPECT_TRUE(sameRect(screenFrameOf(id), c.expected)) << describe(screenFrameOf(id));
        EXPECT_TRUE(sameRect(window->frame(), c.expected)) << describe(window->frame());
        // WM_CLASS holds two strings, the instance and the class, and both must be the name given
        // to create.
        EXPECT_NE(xTool({"xprop", "-id", id, "WM_CLASS"})
                      .find("\"" + narrow(name) + "\", \"" + narrow(name) + "\""),
                  std::string::npos);

        // A part invalidated later is repainted alone: the rest keeps its picture.
        const int x = c.expected.left < 0 ? 40 : 5;
        // In the second case an x of 5 would be screen column -21, which cannot be read; 40 gives
        // column 14.
        EXPECT_EQ(screenColourAt(c.expected.left + x, c.expected.top + 5), "#102030");
        window->invalidate({x, 0, x + 20, 20});
        paint = waitFor(*window, MessageKind::Paint, Picture(1, 1, 0));
        ASSERT_TRUE(paint);
        EXPECT_TRUE(sameRect(paint->area, {x, 0, x + 20, 20})) << describe(paint->area);
        // The whole picture is handed over in the new colour, yet only the 20 by 20 invalid square
        // may change: the point 5 pixels into it does, the point 30 pixels away does not.
        Picture(width, height, 0xFFA0B0C0).presentTo(*window);
        EXPECT_EQ(screenColourAt(c.expected.left + x + 5, c.expected.top + 5), "#A0B0C0");
        EXPECT_EQ(screenColourAt(c.expected.left + x + 30, c.expected.top + 30), "#102030");
    }
}

TEST(WindowTest, WithoutADisplayThereIsNoModeAndNoWindow) {
    const char* display = getenv("DISPLAY");
    // Copied before unsetenv, which may invalidate the pointer from getenv. The variable belongs
    // to the whole process, so it is put back for the tests that follow.
    const std::string previous = display ? display : "";
    unsetenv("DISPLAY");
    EXPECT_FALSE(platform::primaryDisplayMode());
    EXPECT_FALSE(Window::create(uniqueClassName(), L"t", {0, 0, 100, 100}));
    if (!previous.empty()) {
        setenv("DISPLAY", previous.c_str(), 1);
    }
}

TEST(WindowTest, PointerMessagesCarryWindowCoordinates) {
    XServer server(1920, 1080);
    REQUIRE_X_SERVER(server);
    const Picture picture(960, 540, 0xFF000000);
    std::optional<Window> window = Window::create(uniqueClassName(), L"t", {480, 270, 1440, 810});
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitFor(*window, MessageKind::Paint, picture));

    xTool({"xdotool", "mousemove", "500", "300"});
    std::optional<WindowMessage> move = waitFor(*window, MessageKind::PointerMove, picture);
    ASSERT_TRUE(move);
    // The window's corner is at (480, 270), so screen point (500, 300) is (20, 30) inside it.
    EXPECT_EQ(move->x, 20);
    EXPECT_EQ(move->y, 30);

    xTool({"xdotool", "click", "1"});
    // The press has to be awaited before the release, because waitFor drops other kinds on the
    // way.
    std::optional<WindowMessage> down = waitFor(*window, MessageKind::PointerDown, picture);
    std::optional<WindowMessage> up = waitFor(*window, MessageKind::PointerUp, picture);
    ASSERT_TRUE(down && up);
    EXPECT_EQ(down->x, 20);
    EXPECT_EQ(down->y, 30);
    EXPECT_EQ(up->x, 20);
    EXPECT_EQ(up->y, 30);

    // Outside the window the position is still told, relative to the window.
    xTool({"xdotool", "mousemove", "10", "1000"});
    std::optional<platform::WindowPoint> outside;
    // Asked for directly, not through a message, and polled until the move has taken effect: 10 -
    // 480 = -470 and 1000 - 270 = 730.
    EXPECT_TRUE(waitUntil([&] {
        outside = window->pointerPosition();
        return outside && outside->x == -470 && outside->y == 730;
    }));
}

TEST(WindowTest, DraggingMovesTheWindowWithThePointer) {
    XServer server(1920, 1080);
    REQUIRE_X_SERVER(server);
    const Picture picture(960, 540, 0xFF000000);
    const std::wstring name = uniqueClassName();
    std::optional<Window> window = Window::create(name, L"t", {480, 270, 1440, 810});
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitFor(*window, MessageKind::Paint, picture));

    xTool({"xdotool", "mousemove", "500", "280", "mousedown", "1"});
    std::optional<WindowMessage> down = waitFor(*window, MessageKind::PointerDown, picture);
    ASSERT_TRUE(down);
    // The pointer goes on moving while the window follows it.
    auto moves = std::async(std::launch::async, [] {
        // The pauses split the motion into steps, so the window has to follow several moves and
        // not just jump to the last.
        return xTool({"xdotool", "mousemove", "550", "300", "sleep", "0.2", "mousemove", "650",
                      "400", "sleep", "0.2", "mousemove", "700", "480", "sleep", "0.2", "mouseup",
                      "1"});
    });
    // This call keeps the test thread busy until the button is released, so the input must come
    // from another thread. The point passed is where the window was grabbed, (20, 10) in its own
    // coordinates.
    window->dragByPointer({down->x, down->y});
    moves.get();

    // The pointer went from (500, 280) to (700, 480), so every edge moves by 200: 480 becomes 680
    // and 270 becomes 470, with the size unchanged.
    const WindowRect moved{680, 470, 1640, 1010};
    EXPECT_TRUE(sameRect(window->frame(), moved)) << describe(window->frame());
    EXPECT_TRUE(sameRect(screenFrameOf(windowIdOf(name)), moved));
    // The release ended the drag and is not handed on.
    pump(*window, picture);
    // The pump above has emptied the queue, so the next move is this one. Its position is relative
    // to the new corner: 710 - 680 = 30 and 490 - 470 = 20.
    xTool({"xdotool", "mousemove", "710", "490"});
    std::optional<WindowMessage> next = waitFor(*window, MessageKind::PointerMove, picture);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->x, 30);
    EXPECT_EQ(next->y, 20);
}

// xprop's WM_STATE line: "Normal" or "Iconic".
std::string windowState(const std::string& id) {
    return xTool({"xprop", "-id", id, "WM_STATE"});
}

// Minimising, activation and the attention mark are carried out by a window manager, so this test
// needs one on the server.
TEST(WindowTest, MinimiseRestoreAndFlashUnderAWindowManager) {
    XServer server(1920, 1080, WindowManager::Openbox);
    REQUIRE_X_SERVER(server);
    const Picture picture(400, 300, 0xFF000000);
    const std::wstring name = uniqueClassName();
    std::optional<Window> window = Window::create(name, L"t", {100, 100, 500, 400});
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitFor(*window, MessageKind::Activated, picture));
    const std::string id = windowIdOf(name);
    ASSERT_FALSE(id.empty());
    // Run between the checks of waitUntil, so the window goes on handling messages while the test
    // waits for a state that outside tools report.
    auto handle = [&] { pump(*window, picture, 2); };
    auto attention = [&] {
        return xTool({"xprop", "-id", id, "_NET_WM_STATE"}).find("DEMANDS_ATTENTION") !=
               std::string::npos;
    };

    window->minimize();
    EXPECT_TRUE(waitUntil([&] { return windowState(id).find("Iconic") != std::string::npos; },
                          std::chrono::seconds(10), handle));
    pump(*window, picture);
    window->flashUntilActivated();
    EXPECT_TRUE(waitUntil(attention, std::chrono::seconds(10), handle));

    window->restoreAndRaise();
    EXPECT_TRUE(waitUntil([&] { return windowState(id).find("Normal") != std::string::npos; },
                          std::chrono::seconds(10), handle));
    ASSERT_TRUE(waitFor(*window, MessageKind::Activated, picture));
    // Activation must also take back the attention mark that flashUntilActivated set.
    EXPECT_TRUE(waitUntil([&] { return !attention(); }, std::chrono::seconds(10), handle));
}

TEST(WindowTest, ClosingFromTheSystemDestroysTheWindow) {
    XServer server(1920, 1080, WindowManager::Openbox);
    REQUIRE_X_SERVER(server);
    const Picture picture(400, 300, 0xFF000000);
    const std::wstring name = uniqueClassName();
    std::optional<Window> window = Window::create(name, L"t", {100, 100, 500, 400});
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitFor(*window, MessageKind::Activated, picture));

    // The key goes to the window with the focus, which is why the test waits for Activated first.
    // The window manager turns it into a request to close.
    xTool({"xdotool", "key", "alt+F4"});
    ASSERT_TRUE(waitFor(*window, MessageKind::Destroyed, picture));
    const std::string id = windowIdOf(name);
    EXPECT_TRUE(waitUntil([&] {
        return xTool({"xwininfo", "-id", id}).find("IsViewable") == std::string::npos;
    }));
}

}  // namespace
