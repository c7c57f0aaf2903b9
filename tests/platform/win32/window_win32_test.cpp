// What the window does on Windows beyond the portable contract of window_test.cpp:
// the order of paints after input, the cursor, and a window's end.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/window.h"
#include "tests/support/test_display.h"

namespace {

using platform::Cursor;
using platform::MessageKind;
using platform::Window;
using platform::WindowMessage;
using platform::WindowRect;

// Lets the window handle what is waiting, answering paints with a black picture.
void pump(Window& window, int width, int height, int times = 10) {
    const std::vector<std::uint32_t> black(width * height, 0xFF000000);
    for (int i = 0; i < times; ++i) {
        if (window.waitMessage(10).kind == MessageKind::Paint) {
            window.present(reinterpret_cast<const unsigned char*>(black.data()), width, height,
                           width * 4);
        }
    }
}

// The next message of `kind` within ten seconds.
bool arrives(Window& window, MessageKind kind) {
    for (int i = 0; i < 500; ++i) {
        if (window.waitMessage(20).kind == kind) {
            return true;
        }
    }
    return false;
}

TEST(WindowTest, PaintComesOnlyWhenNoInputWaitsAndCoversAllThatIsInvalid) {
    TestDisplay display;
    REQUIRE_TEST_DISPLAY(display);
    const std::wstring name = uniqueClassName();
    std::optional<Window> window = Window::create(name, L"t", {100, 100, 500, 400});
    ASSERT_TRUE(window);
    pump(*window, 400, 300);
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

TEST(WindowTest, ChosenCursorStaysOverTheWindow) {
    TestDisplay display;
    REQUIRE_TEST_DISPLAY(display);
    std::optional<Window> window = Window::create(uniqueClassName(), L"t", {100, 100, 500, 400});
    ASSERT_TRUE(window);
    pump(*window, 400, 300);
    display.movePointer(200, 200);
    pump(*window, 400, 300);

    window->setCursor(Cursor::Hand);
    // Each move over the window asks for the cursor again; the class's arrow must not
    // come back.
    display.movePointer(210, 210);
    ASSERT_TRUE(arrives(*window, MessageKind::PointerMove));
    pump(*window, 400, 300);
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_HAND));

    window->setCursor(Cursor::Arrow);
    display.movePointer(220, 220);
    ASSERT_TRUE(arrives(*window, MessageKind::PointerMove));
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_ARROW));
}

TEST(WindowTest, AWindowGoingAwayIsNotTakenForAClose) {
    TestDisplay display;
    REQUIRE_TEST_DISPLAY(display);
    const std::wstring name = uniqueClassName();
    std::optional<Window> first = Window::create(name, L"t", {100, 100, 500, 400});
    ASSERT_TRUE(first);
    pump(*first, 400, 300);
    first.reset();
    EXPECT_EQ(FindWindowW(name.c_str(), nullptr), nullptr);
    // No quit request is left behind for the thread.
    MSG quit{};
    EXPECT_FALSE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));

    // The class stays usable for the next window of the process.
    std::optional<Window> second = Window::create(name, L"t", {100, 100, 500, 400});
    ASSERT_TRUE(second);
    EXPECT_NE(FindWindowW(name.c_str(), nullptr), nullptr);
    EXPECT_TRUE(arrives(*second, MessageKind::Paint));
}

}  // namespace
