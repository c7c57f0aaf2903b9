// What the window does on Linux beyond the portable contract of window_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/window.h"
#include "tests/support/test_display.h"

namespace {

TEST(WindowTest, WithoutADisplayThereIsNoModeAndNoWindow) {
    const char* display = std::getenv("DISPLAY");
    const std::string previous = display ? display : "";
    unsetenv("DISPLAY");
    EXPECT_FALSE(platform::primaryDisplayMode());
    EXPECT_FALSE(platform::Window::create(uniqueClassName(), L"t", {0, 0, 100, 100}));
    if (!previous.empty()) {
        setenv("DISPLAY", previous.c_str(), 1);
    }
}

}  // namespace
