// The display a window test drives as a user would: the pointer and its button, what
// the screen shows, and what the system tells about a window found by its class. On
// Linux each object is a private X server; on Windows it is the display the tests
// share, held by one test at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "platform/window.h"

// Whether a window manager looks after the display's windows. Windows always has its
// own; Linux starts openbox for the tests that need one.
enum class WindowManager { None, Openbox };

// What the system tells about a window.
struct ShownWindow {
    platform::WindowRect frame{};
    std::wstring title;
    bool borderless = false;
    bool visible = false;
    bool minimized = false;
    bool foreground = false;
};

class TestDisplay {
public:
    explicit TestDisplay(WindowManager manager = WindowManager::None);
    ~TestDisplay();
    TestDisplay(const TestDisplay&) = delete;
    TestDisplay& operator=(const TestDisplay&) = delete;

    // False when no display could be had; the test is then skipped.
    bool ready() const;
    // The primary screen, in screen coordinates.
    platform::WindowRect screen() const;

    // Pointer input as from a device, in screen coordinates.
    void movePointer(int x, int y);
    void pressButton();
    void releaseButton();

    // The colour the screen shows at (x, y), as 0xRRGGBB.
    std::uint32_t colourAt(int x, int y) const;

    // The window of `className`, as the system sees it; nothing when there is none.
    std::optional<ShownWindow> find(const std::wstring& className) const;
    // Whether the window asks for the user's attention (it flashes); nothing where
    // the system does not tell.
    std::optional<bool> demandsAttention(const std::wstring& className) const;
    // Minimises the window, or asks it to close, as the user would through the system.
    void minimize(const std::wstring& className);
    void close(const std::wstring& className);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// Window rectangles compared, and shown in a failure message.
inline bool sameRect(const platform::WindowRect& a, const platform::WindowRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::string describe(const platform::WindowRect& r) {
    std::ostringstream out;
    out << r.left << "," << r.top << " " << r.right << "," << r.bottom;
    return out.str();
}

// A window class name no other test uses; plain letters and digits, since some
// system tools take it as a pattern.
std::wstring uniqueClassName();

#define REQUIRE_TEST_DISPLAY(display)                  \
    if (!(display).ready()) {                          \
        GTEST_SKIP() << "no display for window tests"; \
    }
