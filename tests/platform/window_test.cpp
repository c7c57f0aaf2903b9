// The window on a real display: real windows, pointer input as from a device, and
// the screen read back. The same contract on every system.
#include "platform/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_display.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using platform::MessageKind;
using platform::Window;
using platform::WindowMessage;
using platform::WindowRect;

// A picture as the painter hands it over: opaque ARGB words, rows `strideWords` words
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
    return waitUntil(done, 10s, [&] {
        if (window.waitMessage(20).kind == MessageKind::Paint) {
            picture.presentTo(window);
        }
    });
}

// The next message of `kind`; paints before it are answered with `picture`.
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

// A 400 x 300 window of the class at (100, 100), once the system has activated it;
// nothing when it could not be made or was not activated.
std::optional<Window> openActive(const std::wstring& className, const Picture& picture) {
    std::optional<Window> window = Window::create(className, L"t", {100, 100, 500, 400});
    if (!window || !waitFor(*window, MessageKind::Activated, picture)) {
        return std::nullopt;
    }
    return window;
}

// Whether the screen shows `colour` at (x, y) once the window has handled what waits
// (a system may pass drawing on to the display only then).
testing::AssertionResult shows(const TestDisplay& display, Window& window, const Picture& picture,
                               int x, int y, std::uint32_t colour) {
    std::uint32_t seen = 0;
    if (pumpUntil(window, picture, [&] { return (seen = display.colourAt(x, y)) == colour; })) {
        return testing::AssertionSuccess();
    }
    std::ostringstream out;
    out << std::hex << "the screen shows " << seen << " at " << std::dec << x << "," << y;
    return testing::AssertionFailure() << out.str();
}

TEST(WindowTest, DisplayModeIsThePrimaryMonitors) {
    TestDisplay display;
    REQUIRE_TEST_DISPLAY(display);
    std::optional<platform::DisplayMode> mode = platform::primaryDisplayMode();
    ASSERT_TRUE(mode);
    const WindowRect screen = display.screen();
    EXPECT_EQ(mode->width, screen.right - screen.left);
    EXPECT_EQ(mode->height, screen.bottom - screen.top);
    // A virtual screen may report no rate at all; a usable one is never 0 or 1 Hz.
    EXPECT_GT(mode->refreshRate, 1);
}

TEST(WindowTest, OpensBorderlessWithItsClassAndShowsWhatIsPresented) {
    TestDisplay display;
    REQUIRE_TEST_DISPLAY(display);
    // The second frame lies partly left of the screen, as on a small screen.
    const WindowRect frames[] = {{480, 270, 1440, 810}, {-26, 60, 827, 540}};
    for (const WindowRect& frame : frames) {
        SCOPED_TRACE(describe(frame));
        const std::wstring name = uniqueClassName();
        std::optional<Window> window = Window::create(name, L"Окно", frame);
        ASSERT_TRUE(window);
        const int width = frame.right - frame.left;
        const int height = frame.bottom - frame.top;
        std::optional<WindowMessage> paint = waitFor(*window, MessageKind::Paint, Picture(1, 1, 0));
        ASSERT_TRUE(paint);
        EXPECT_TRUE(sameRect(paint->area, {0, 0, width, height})) << describe(paint->area);

        const std::optional<ShownWindow> shown = display.find(name);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->title, L"Окно");
        EXPECT_TRUE(shown->borderless);
        EXPECT_TRUE(shown->visible);
        EXPECT_TRUE(sameRect(shown->frame, frame)) << describe(shown->frame);
        EXPECT_TRUE(sameRect(window->frame(), frame)) << describe(window->frame());

        // Rows wider than the picture, and a quarter each of four colours.
        Picture picture(width, height, 0xFF102030, 3);
        picture.fillQuarter(1, 0xFF405060);
        picture.fillQuarter(2, 0xFF708090);
        picture.fillQuarter(3, 0xFFA0B0C0);
        picture.presentTo(*window);
        const int left = std::max(frame.left, 0);
        EXPECT_TRUE(shows(display, *window, picture, left + 5, frame.top + 5, 0x102030));
        EXPECT_TRUE(shows(display, *window, picture, frame.right - 5, frame.top + 5, 0x405060));
        EXPECT_TRUE(shows(display, *window, picture, left + 5, frame.bottom - 5, 0x708090));
        EXPECT_TRUE(shows(display, *window, picture, frame.right - 5, frame.bottom - 5, 0xA0B0C0));

        // A part invalidated later is repainted alone: the rest keeps its picture.
        const int x = left - frame.left + 5;
        window->invalidate({x, 0, x + 20, 20});
        paint = waitFor(*window, MessageKind::Paint, picture);
        ASSERT_TRUE(paint);
        EXPECT_TRUE(sameRect(paint->area, {x, 0, x + 20, 20})) << describe(paint->area);
        const Picture light(width, height, 0xFFD0E0F0);
        light.presentTo(*window);
        EXPECT_TRUE(shows(display, *window, picture, frame.left + x + 5, frame.top + 5, 0xD0E0F0));
        EXPECT_TRUE(
            shows(display, *window, picture, frame.left + x + 30, frame.top + 30, 0x102030));

        // Outside a paint, the whole picture goes to the window.
        EXPECT_TRUE(pumpUntil(*window, picture, [&] {
            return window->waitMessage(10).kind == MessageKind::Timeout;
        }));
        light.presentTo(*window);
        EXPECT_TRUE(shows(display, *window, light, frame.right - 5, frame.bottom - 5, 0xD0E0F0));
    }
}

TEST(WindowTest, AnEmptyFrameMakesNoWindow) {
    TestDisplay display;
    REQUIRE_TEST_DISPLAY(display);
    EXPECT_FALSE(Window::create(uniqueClassName(), L"t", {100, 100, 100, 300}));
}

struct PointerCase {
    WindowRect frame;
    int screenX;
    int screenY;
};

TEST(WindowTest, PointerMessagesCarryWindowCoordinates) {
    TestDisplay display;
    REQUIRE_TEST_DISPLAY(display);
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
        ASSERT_TRUE(waitFor(*window, MessageKind::Paint, picture));
        pump(*window, picture);
        const int x = c.screenX - c.frame.left;
        const int y = c.screenY - c.frame.top;

        display.movePointer(c.screenX, c.screenY);
        std::optional<WindowMessage> move = waitFor(*window, MessageKind::PointerMove, picture);
        ASSERT_TRUE(move);
        EXPECT_EQ(move->x, x);
        EXPECT_EQ(move->y, y);
        display.pressButton();
        display.releaseButton();
        std::optional<WindowMessage> down = waitFor(*window, MessageKind::PointerDown, picture);
        std::optional<WindowMessage> up = waitFor(*window, MessageKind::PointerUp, picture);
        ASSERT_TRUE(down && up);
        EXPECT_EQ(down->x, x);
        EXPECT_EQ(down->y, y);
        EXPECT_EQ(up->x, x);
        EXPECT_EQ(up->y, y);
    }
}

TEST(WindowTest, PointerPositionIsToldAlsoOutsideTheWindow) {
    TestDisplay display;
    REQUIRE_TEST_DISPLAY(display);
    const Picture picture(960, 540, 0xFF000000);
    std::optional<Window> window = Window::create(uniqueClassName(), L"t", {480, 270, 1440, 810});
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitFor(*window, MessageKind::Paint, picture));
    display.movePointer(10, 1000);
    std::optional<platform::WindowPoint> outside;
    EXPECT_TRUE(pumpUntil(*window, picture, [&] {
        outside = window->pointerPosition();
        return outside && outside->x == -470 && outside->y == 730;
    }));
}

// A window manager may take the move of a window it manages and follow only input
// from the display itself; without one the window follows the pointer on its own.
TEST(WindowTest, DraggingMovesTheWindowWithThePointerAndTakesTheRelease) {
    TestDisplay display;
    REQUIRE_TEST_DISPLAY(display);
    const Picture picture(960, 540, 0xFF000000);
    const std::wstring name = uniqueClassName();
    std::optional<Window> window = Window::create(name, L"t", {480, 270, 1440, 810});
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitFor(*window, MessageKind::Paint, picture));
    pump(*window, picture);

    display.movePointer(500, 280);
    display.pressButton();
    std::optional<WindowMessage> down = waitFor(*window, MessageKind::PointerDown, picture);
    ASSERT_TRUE(down);
    // The pointer goes on moving while the window follows it.
    std::thread pointer([&display] {
        for (const auto& [x, y] : {std::pair{550, 300}, std::pair{650, 400}, std::pair{700, 480}}) {
            std::this_thread::sleep_for(150ms);
            display.movePointer(x, y);
        }
        std::this_thread::sleep_for(150ms);
        display.releaseButton();
    });
    window->dragByPointer({down->x, down->y});
    pointer.join();

    // The display may learn of the last move a little after the window did: the frames
    // are waited for, and the messages meanwhile watched for a release handed on.
    const WindowRect moved{680, 470, 1640, 1010};
    std::optional<ShownWindow> shown;
    bool releaseHandedOn = false;
    const bool settled = waitUntil(
        [&] {
            shown = display.find(name);
            return sameRect(window->frame(), moved) && shown && sameRect(shown->frame, moved);
        },
        10s,
        [&] {
            const WindowMessage message = window->waitMessage(20);
            releaseHandedOn = releaseHandedOn || message.kind == MessageKind::PointerUp;
            if (message.kind == MessageKind::Paint) {
                picture.presentTo(*window);
            }
        });
    EXPECT_TRUE(settled) << describe(window->frame()) << ", shown "
                         << (shown ? describe(shown->frame) : "nowhere");
    // The release ended the drag and is not handed on.
    EXPECT_FALSE(releaseHandedOn);
    display.movePointer(710, 490);
    std::optional<WindowMessage> next;
    ASSERT_TRUE(pumpUntil(*window, picture, [&] {
        next = window->waitMessage(20);
        return next->kind == MessageKind::PointerMove || next->kind == MessageKind::PointerUp;
    }));
    EXPECT_EQ(next->kind, MessageKind::PointerMove);
    EXPECT_EQ(next->x, 30);
    EXPECT_EQ(next->y, 20);
}

TEST(WindowTest, MinimisedWindowFlashesAndIsRestoredAndRaised) {
    TestDisplay display(WindowManager::Openbox);
    REQUIRE_TEST_DISPLAY(display);
    const Picture picture(400, 300, 0xFF000000);
    const std::wstring name = uniqueClassName();
    std::optional<Window> window = openActive(name, picture);
    ASSERT_TRUE(window);
    // Another window in front, so that raising has something to do.
    std::optional<Window> other = openActive(uniqueClassName(), picture);
    ASSERT_TRUE(other);
    auto shown = [&] { return display.find(name).value_or(ShownWindow{}); };
    EXPECT_FALSE(shown().foreground);

    window->minimize();
    EXPECT_TRUE(pumpUntil(*window, picture, [&] { return shown().minimized; }));
    pump(*window, picture);
    window->flashUntilActivated();
    if (display.demandsAttention(name)) {
        EXPECT_TRUE(pumpUntil(*window, picture, [&] { return *display.demandsAttention(name); }));
    }

    window->restoreAndRaise();
    EXPECT_TRUE(pumpUntil(*window, picture, [&] { return !shown().minimized; }));
    EXPECT_TRUE(waitFor(*window, MessageKind::Activated, picture));
    EXPECT_TRUE(pumpUntil(*window, picture, [&] { return shown().foreground; }));
    if (display.demandsAttention(name)) {
        EXPECT_TRUE(pumpUntil(*window, picture, [&] { return !*display.demandsAttention(name); }));
    }
}

TEST(WindowTest, ClosingFromTheSystemDestroysTheWindow) {
    TestDisplay display(WindowManager::Openbox);
    REQUIRE_TEST_DISPLAY(display);
    const Picture picture(400, 300, 0xFF000000);
    const std::wstring name = uniqueClassName();
    std::optional<Window> window = openActive(name, picture);
    ASSERT_TRUE(window);

    display.close(name);
    ASSERT_TRUE(waitFor(*window, MessageKind::Destroyed, picture));
    EXPECT_TRUE(waitUntil([&] {
        const std::optional<ShownWindow> shown = display.find(name);
        return !shown || !shown->visible;
    }));
    // What is left to do for a gone window does nothing.
    window->invalidateAll();
    picture.presentTo(*window);
    EXPECT_EQ(window->waitMessage(20).kind, MessageKind::Timeout);
}

}  // namespace
