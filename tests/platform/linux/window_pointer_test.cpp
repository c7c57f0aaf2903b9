// The window sees the pointer only over itself, as a window that does not capture the
// pointer, and its invalid part can be taken and painted at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "platform/window.h"
#include "tests/support/x_server.h"

namespace {

using platform::MessageKind;
using platform::Window;
using platform::WindowMessage;

constexpr int WIDTH = 960;
constexpr int HEIGHT = 540;

std::optional<Window> openWindow() {
    static int counter = 0;
    const std::wstring name =
        L"TavrinPointerTest" + std::to_wstring(getpid()) + L"x" + std::to_wstring(++counter);
    return Window::create(name, L"t", {480, 270, 480 + WIDTH, 270 + HEIGHT});
}

// Handles messages for `rounds` waits of 20 ms, answering paints with a grey picture,
// and returns the rest.
std::vector<WindowMessage> collect(Window& window, int rounds) {
    static const std::vector<std::uint32_t> grey(WIDTH * HEIGHT, 0xFF808080);
    std::vector<WindowMessage> messages;
    for (int i = 0; i < rounds; ++i) {
        WindowMessage message = window.waitMessage(20);
        if (message.kind == MessageKind::Paint) {
            window.present(reinterpret_cast<const unsigned char*>(grey.data()), WIDTH, HEIGHT,
                           WIDTH * 4);
        } else if (message.kind != MessageKind::Timeout) {
            messages.push_back(message);
        }
    }
    return messages;
}

// A private X server with the window open and its first paints answered.
class WindowPointerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.running()) {
            GTEST_SKIP() << "no X server could be started";
        }
        window = openWindow();
        ASSERT_TRUE(window);
        collect(*window, 20);
    }

    XServer server{1920, 1080};
    std::optional<Window> window;
};

TEST_F(WindowPointerTest, APressInsideAndAReleaseOutsideIsNoClick) {
    xTool({"xdotool", "mousemove", "500", "300", "mousedown", "1", "mousemove", "300", "200",
           "mousemove", "100", "100", "mouseup", "1", "mousemove", "600", "400", "click", "1"});
    std::vector<WindowMessage> messages = collect(*window, 50);

    std::vector<MessageKind> buttons;
    for (const WindowMessage& message : messages) {
        EXPECT_TRUE(message.x >= 0 && message.x < WIDTH && message.y >= 0 && message.y < HEIGHT)
            << "a message from outside the window at " << message.x << ", " << message.y;
        if (message.kind == MessageKind::PointerDown || message.kind == MessageKind::PointerUp) {
            buttons.push_back(message.kind);
        }
    }
    // The release outside never arrives; the click inside afterwards does, whole.
    const std::vector<MessageKind> expected{MessageKind::PointerDown, MessageKind::PointerDown,
                                            MessageKind::PointerUp};
    EXPECT_EQ(buttons, expected);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().kind, MessageKind::PointerUp);
    EXPECT_EQ(messages.back().x, 120);
    EXPECT_EQ(messages.back().y, 130);
}

TEST_F(WindowPointerTest, TheInvalidAreaTakenAtOnceNeedsNoPaintMessage) {
    EXPECT_FALSE(window->takeInvalidArea());

    window->invalidate({10, 20, 30, 40});
    window->invalidate({900, 500, 1000, 600});
    std::optional<platform::WindowRect> area = window->takeInvalidArea();
    ASSERT_TRUE(area);
    EXPECT_EQ(area->left, 10);
    EXPECT_EQ(area->top, 20);
    EXPECT_EQ(area->right, WIDTH);
    EXPECT_EQ(area->bottom, HEIGHT);
    EXPECT_FALSE(window->takeInvalidArea());
    for (int i = 0; i < 5; ++i) {
        EXPECT_NE(window->waitMessage(10).kind, MessageKind::Paint);
    }
}

}  // namespace
