// The window's size, place and frame rate, derived from the primary screen and the
// display's refresh rate.
#pragma once

#include <cstdint>

struct WindowGeometry {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    float scale = 1.0f;
};

// Half the screen height (at least 480 pixels), 16:9, centred; the position is
// negative when the screen is smaller than the window.
WindowGeometry windowGeometry(std::int32_t screenWidth, std::int32_t screenHeight);

// Milliseconds per frame for a refresh rate in hertz; rates outside 30 to 240 count
// as 60.
std::int32_t frameIntervalMs(int refreshRate);
