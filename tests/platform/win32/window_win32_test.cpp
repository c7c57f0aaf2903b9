// The window on the real system under a display: real windows, messages from the
// system's input and the screen read back.
#include "platform/window.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/win32/display_lock.h"

namespace {

using namespace std::chrono_literals;
using platform::Cursor;
using platform::MessageKind;
using platform::Window;
using platform::WindowMessage;
using platform::WindowRect;

// A class name that no other test uses.
std::wstring uniqueClassName() {
    static int counter = 0;
    return L"TavrinWindowTest" + std::to_wstring(GetCurrentProcessId()) + L"x" +
           std::to_wstring(++counter);
}

// A picture as the painter hands it over: opaque ARGB words, rows `stride` words
// apart, one colour per quarter so that a picture turned upside down or shifted shows.
struct Picture {
    int width;
    int height;
    int strideWords;
    std::vector<std::uint32_t> pixels;

    Picture(int w, int h, std::uint32_t colour, int padding = 0)
        : width(w), height(h), strideWords(w + padding), pixels((w + padding) * h, colour) {}

    void fillQuarter(int quarter, std::uint32_t colour) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if ((y >= height / 2) * 2 + (x >= width / 2) == quarter) {
                    pixels[y * strideWords + x] = colour;
                }
            }
        }
    }

    void presentTo(Window& window) const {
        window.present(reinterpret_cast<const unsigned char*>(pixels.data()), width, height,
                       strideWords * 4);
    }
};

// Handles messages, answering paints with `picture`, until `done` holds; false when it
// does not within ten seconds.
bool pumpUntil(Window& window, const Picture& picture, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        if (window.waitMessage(20).kind == MessageKind::Paint) {
            picture.presentTo(window);
        }
    }
    return true;
}

// The next message of `kind`; paints of other kinds are answered with `picture`.
std::optional<WindowMessage> waitFor(Window& window, MessageKind kind, const Picture& picture) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        const WindowMessage message = window.waitMessage(20);
        if (message.kind == kind) {
            return message;
        }
        if (message.kind == MessageKind::Paint) {
            picture.presentTo(window);
        }
    }
    return std::nullopt;
}

// Lets the window handle what is waiting (answering paints).
void pump(Window& window, const Picture& picture, int times = 10) {
    for (int i = 0; i < times; ++i) {
        if (window.waitMessage(10).kind == MessageKind::Paint) {
            picture.presentTo(window);
        }
    }
}

// The screen's colour at (x, y) as 0xRRGGBB.
std::uint32_t screenColourAt(int x, int y) {
    HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
}

// Whether the screen shows `colour` at (x, y) once the window has handled what waits
// (the system may pass drawing on to the display only then); later paints are answered
// with `picture`.
testing::AssertionResult shows(Window& window, const Picture& picture, int x, int y,
                               std::uint32_t colour) {
    std::uint32_t seen = 0;
    if (pumpUntil(window, picture, [&] { return (seen = screenColourAt(x, y)) == colour; })) {
        return testing::AssertionSuccess();
    }
    std::ostringstream out;
    out << std::hex << "the screen shows " << seen << " at " << std::dec << x << "," << y;
    return testing::AssertionFailure() << out.str();
}

// Pointer input as the system's input queue gets it from a device.
void pressLeftButton(DWORD flag) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flag;
    SendInput(1, &input, sizeof input);
}

std::string describe(const WindowRect& r) {
    std::ostringstream out;
    out << r.left << "," << r.top << " " << r.right << "," << r.bottom;
    return out.str();
}

bool sameRect(const WindowRect& a, const WindowRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Each test has the display to itself.
class WindowTest : public ::testing::Test {
    DisplayLock display_;
};

TEST_F(WindowTest, DisplayModeIsThePrimaryMonitors) {
    std::optional<platform::DisplayMode> mode = platform::primaryDisplayMode();
    ASSERT_TRUE(mode);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor));
    EXPECT_EQ(mode->width, monitor.rcMonitor.right - monitor.rcMonitor.left);
    EXPECT_EQ(mode->height, monitor.rcMonitor.bottom - monitor.rcMonitor.top);
    EXPECT_GT(mode->refreshRate, 1);
}

TEST_F(WindowTest, OpensAsAPopupOfItsClassAndShowsWhatIsPresented) {
    // The second frame lies partly left of the screen, as on a small screen.
    const WindowRect frames[] = {{480, 270, 1440, 810}, {-26, 60, 827, 540}};
    for (const WindowRect& frame : frames) {
        SCOPED_TRACE(describe(frame));
        const std::wstring name = uniqueClassName();
        std::optional<Window> window = Window::create(name, L"Окно", frame);
        ASSERT_TRUE(window);
        HWND handle = FindWindowW(name.c_str(), nullptr);
        ASSERT_NE(handle, nullptr);
        wchar_t title[16] = {};
        GetWindowTextW(handle, title, 16);
        EXPECT_EQ(std::wstring(title), L"Окно");
        const LONG style = GetWindowLongW(handle, GWL_STYLE);
        EXPECT_TRUE(style & WS_POPUP);
        EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU));
        EXPECT_TRUE(IsWindowVisible(handle));
        EXPECT_TRUE(sameRect(window->frame(), frame)) << describe(window->frame());

        const int width = frame.right - frame.left;
        const int height = frame.bottom - frame.top;
        std::optional<WindowMessage> paint = waitFor(*window, MessageKind::Paint, Picture(1, 1, 0));
        ASSERT_TRUE(paint);
        EXPECT_TRUE(sameRect(paint->area, {0, 0, width, height})) << describe(paint->area);
        // Rows wider than the picture, and a quarter each of four colours.
        Picture picture(width, height, 0xFF102030, 3);
        picture.fillQuarter(1, 0xFF405060);
        picture.fillQuarter(2, 0xFF708090);
        picture.fillQuarter(3, 0xFFA0B0C0);
        picture.presentTo(*window);
        const int left = std::max(frame.left, 0);
        EXPECT_TRUE(shows(*window, picture, left + 5, frame.top + 5, 0x102030));
        EXPECT_TRUE(shows(*window, picture, frame.right - 5, frame.top + 5, 0x405060));
        EXPECT_TRUE(shows(*window, picture, left + 5, frame.bottom - 5, 0x708090));
        EXPECT_TRUE(shows(*window, picture, frame.right - 5, frame.bottom - 5, 0xA0B0C0));

        // A part invalidated later is repainted alone: the rest keeps its picture.
        const int x = left - frame.left + 5;
        window->invalidate({x, 0, x + 20, 20});
        paint = waitFor(*window, MessageKind::Paint, picture);
        ASSERT_TRUE(paint);
        EXPECT_TRUE(sameRect(paint->area, {x, 0, x + 20, 20})) << describe(paint->area);
        const Picture light(width, height, 0xFFD0E0F0);
        light.presentTo(*window);
        EXPECT_TRUE(shows(*window, picture, frame.left + x + 5, frame.top + 5, 0xD0E0F0));
        EXPECT_TRUE(shows(*window, picture, frame.left + x + 30, frame.top + 30, 0x102030));

        // Outside a paint, the whole picture goes to the window.
        EXPECT_TRUE(pumpUntil(*window, picture, [&] {
            return window->waitMessage(10).kind == MessageKind::Timeout;
        }));
        light.presentTo(*window);
        EXPECT_TRUE(shows(*window, light, frame.right - 5, frame.bottom - 5, 0xD0E0F0));
    }
}

TEST_F(WindowTest, AnEmptyFrameMakesNoWindow) {
    EXPECT_FALSE(Window::create(uniqueClassName(), L"t", {100, 100, 100, 300}));
}

TEST_F(WindowTest, PaintComesOnlyWhenNoInputWaitsAndCoversAllThatIsInvalid) {
    const Picture picture(400, 300, 0xFF000000);
    const std::wstring name = uniqueClassName();
    std::optional<Window> window = Window::create(name, L"t", {100, 100, 500, 400});
    ASSERT_TRUE(window);
    pump(*window, picture);
    HWND handle = FindWindowW(name.c_str(), nullptr);

    window->invalidate({10, 20, 30, 40});
    window->invalidate({50, 60, 70, 80});
    PostMessageW(handle, WM_MOUSEMOVE, 0, 0);
    PostMessageW(handle, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_EQ(window->waitMessage(1000).kind, MessageKind::PointerMove);
    EXPECT_EQ(window->waitMessage(1000).kind, MessageKind::PointerDown);
    const WindowMessage paint = window->waitMessage(1000);
    EXPECT_EQ(paint.kind, MessageKind::Paint);
    EXPECT_TRUE(sameRect(paint.area, {10, 20, 70, 80})) << describe(paint.area);
    // The painted part counts as valid again: only the time-out follows.
    EXPECT_EQ(window->waitMessage(50).kind, MessageKind::Timeout);

    window->invalidateAll();
    EXPECT_TRUE(sameRect(window->waitMessage(1000).area, {0, 0, 400, 300}));
}

struct PointerCase {
    WindowRect frame;
    int screenX;
    int screenY;
};

TEST_F(WindowTest, PointerMessagesCarryWindowCoordinates) {
    const PointerCase cases[] = {
        {{480, 270, 1440, 810}, 500, 300},
        {{480, 270, 1440, 810}, 480, 270},
        {{480, 270, 1440, 810}, 1439, 809},
        // A window partly left of the screen: its coordinates are larger than the screen's.
        {{-50, 100, 350, 400}, 10, 150},
    };
    for (const PointerCase& c : cases) {
        SCOPED_TRACE(describe(c.frame) + " at " + std::to_string(c.screenX));
        const Picture picture(c.frame.right - c.frame.left, c.frame.bottom - c.frame.top,
                              0xFF000000);
        std::optional<Window> window = Window::create(uniqueClassName(), L"t", c.frame);
        ASSERT_TRUE(window);
        pump(*window, picture);
        const int x = c.screenX - c.frame.left;
        const int y = c.screenY - c.frame.top;

        SetCursorPos(c.screenX, c.screenY);
        std::optional<WindowMessage> move = waitFor(*window, MessageKind::PointerMove, picture);
        ASSERT_TRUE(move);
        EXPECT_EQ(move->x, x);
        EXPECT_EQ(move->y, y);
        pressLeftButton(MOUSEEVENTF_LEFTDOWN);
        pressLeftButton(MOUSEEVENTF_LEFTUP);
        std::optional<WindowMessage> down = waitFor(*window, MessageKind::PointerDown, picture);
        std::optional<WindowMessage> up = waitFor(*window, MessageKind::PointerUp, picture);
        ASSERT_TRUE(down && up);
        EXPECT_EQ(down->x, x);
        EXPECT_EQ(down->y, y);
        EXPECT_EQ(up->x, x);
        EXPECT_EQ(up->y, y);
    }
}

TEST_F(WindowTest, PointerPositionIsToldAlsoOutsideTheWindow) {
    std::optional<Window> window = Window::create(uniqueClassName(), L"t", {480, 270, 1440, 810});
    ASSERT_TRUE(window);
    SetCursorPos(10, 1000);
    std::optional<platform::WindowPoint> outside = window->pointerPosition();
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->x, -470);
    EXPECT_EQ(outside->y, 730);
}

// Wine hands the move of a window that a window manager manages to that manager, which
// only input from the display itself can drive; without a manager the system's own
// move loop follows the input queue.
TEST_F(WindowTest, DraggingMovesTheWindowWithThePointerAndTakesTheRelease) {
    const Picture picture(960, 540, 0xFF000000);
    std::optional<Window> window = Window::create(uniqueClassName(), L"t", {480, 270, 1440, 810});
    ASSERT_TRUE(window);
    pump(*window, picture);

    SetCursorPos(500, 280);
    pressLeftButton(MOUSEEVENTF_LEFTDOWN);
    std::optional<WindowMessage> down = waitFor(*window, MessageKind::PointerDown, picture);
    ASSERT_TRUE(down);
    // The pointer goes on moving while the window follows it.
    std::thread pointer([] {
        for (const POINT& at : {POINT{550, 300}, POINT{650, 400}, POINT{700, 480}}) {
            std::this_thread::sleep_for(100ms);
            SetCursorPos(at.x, at.y);
        }
        std::this_thread::sleep_for(100ms);
        pressLeftButton(MOUSEEVENTF_LEFTUP);
    });
    window->dragByPointer({down->x, down->y});
    pointer.join();

    const WindowRect moved{680, 470, 1640, 1010};
    EXPECT_TRUE(sameRect(window->frame(), moved))
        << describe(window->frame()) << " (the display must have no window manager)";
    // The release ended the drag and is not handed on.
    SetCursorPos(710, 490);
    std::optional<WindowMessage> next;
    ASSERT_TRUE(pumpUntil(*window, picture, [&] {
        next = window->waitMessage(20);
        return next->kind == MessageKind::PointerMove || next->kind == MessageKind::PointerUp;
    }));
    EXPECT_EQ(next->kind, MessageKind::PointerMove);
    EXPECT_EQ(next->x, 30);
    EXPECT_EQ(next->y, 20);
}

TEST_F(WindowTest, MinimisedWindowIsRestoredAndRaised) {
    const Picture picture(400, 300, 0xFF000000);
    const std::wstring name = uniqueClassName();
    std::optional<Window> window = Window::create(name, L"t", {100, 100, 500, 400});
    ASSERT_TRUE(window);
    pump(*window, picture);
    HWND handle = FindWindowW(name.c_str(), nullptr);
    // Another window in front, so that raising has something to do.
    const std::wstring otherName = uniqueClassName();
    std::optional<Window> other = Window::create(otherName, L"o", {100, 100, 500, 400});
    ASSERT_TRUE(other);
    pump(*other, picture);
    EXPECT_NE(GetForegroundWindow(), handle);

    window->minimize();
    EXPECT_TRUE(pumpUntil(*window, picture, [&] { return IsIconic(handle) != FALSE; }));
    window->flashUntilActivated();

    window->restoreAndRaise();
    EXPECT_TRUE(pumpUntil(*window, picture, [&] { return IsIconic(handle) == FALSE; }));
    EXPECT_TRUE(waitFor(*window, MessageKind::Activated, picture));
    EXPECT_EQ(GetForegroundWindow(), handle);
}

TEST_F(WindowTest, ChosenCursorStaysOverTheWindow) {
    const Picture picture(400, 300, 0xFF000000);
    std::optional<Window> window = Window::create(uniqueClassName(), L"t", {100, 100, 500, 400});
    ASSERT_TRUE(window);
    pump(*window, picture);
    SetCursorPos(200, 200);
    pump(*window, picture);

    window->setCursor(Cursor::Hand);
    // Each move over the window asks for the cursor again; the class's arrow must not
    // come back.
    SetCursorPos(210, 210);
    ASSERT_TRUE(waitFor(*window, MessageKind::PointerMove, picture));
    pump(*window, picture);
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_HAND));

    window->setCursor(Cursor::Arrow);
    SetCursorPos(220, 220);
    ASSERT_TRUE(waitFor(*window, MessageKind::PointerMove, picture));
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_ARROW));
}

TEST_F(WindowTest, ClosingFromTheSystemDestroysTheWindow) {
    const Picture picture(400, 300, 0xFF000000);
    const std::wstring name = uniqueClassName();
    std::optional<Window> window = Window::create(name, L"t", {100, 100, 500, 400});
    ASSERT_TRUE(window);
    pump(*window, picture);
    HWND handle = FindWindowW(name.c_str(), nullptr);

    PostMessageW(handle, WM_CLOSE, 0, 0);
    ASSERT_TRUE(waitFor(*window, MessageKind::Destroyed, picture));
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(FindWindowW(name.c_str(), nullptr), nullptr);
    // What is left to do for a gone window does nothing.
    window->invalidateAll();
    picture.presentTo(*window);
    EXPECT_EQ(window->waitMessage(20).kind, MessageKind::Timeout);
}

TEST_F(WindowTest, AWindowGoingAwayIsNotTakenForAClose) {
    const Picture picture(400, 300, 0xFF000000);
    const std::wstring name = uniqueClassName();
    std::optional<Window> first = Window::create(name, L"t", {100, 100, 500, 400});
    ASSERT_TRUE(first);
    pump(*first, picture);
    first.reset();
    EXPECT_EQ(FindWindowW(name.c_str(), nullptr), nullptr);
    // No quit request is left behind for the thread.
    MSG quit{};
    EXPECT_FALSE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));

    // The class stays usable for the next window of the process.
    std::optional<Window> second = Window::create(name, L"t", {100, 100, 500, 400});
    ASSERT_TRUE(second);
    EXPECT_NE(FindWindowW(name.c_str(), nullptr), nullptr);
    EXPECT_TRUE(waitFor(*second, MessageKind::Paint, picture));
}

}  // namespace
