/*
 * Checks the window's size, place and scale for several screens, and the frame interval for
 * several refresh rates.
 */
#include "app/window_geometry.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowGeometryTest, SizeAndPlaceFollowTheScreen) {
    struct Case {
        int screenWidth, screenHeight;
        int width, height, x, y;
        float scale;
    };
    // The height is half the screen's but at least 480, the width follows at 16:9, and the scale
    // is height / 1080. Centring may go negative: (800 - 853) / 2 gives -26.
    const Case cases[] = {
        {1920, 1080, 960, 540, 480, 270, 0.5f},
        {2560, 1440, 1280, 720, 640, 360, 0.6666667f},
        {3840, 2160, 1920, 1080, 960, 540, 1.0f},
        {1366, 768, 853, 480, 256, 144, 0.44444445f},
        {1280, 1024, 910, 512, 185, 256, 0.47407407f},
        {800, 600, 853, 480, -26, 60, 0.44444445f},
    };
    for (const Case& c : cases) {
        WindowGeometry g = windowGeometry(c.screenWidth, c.screenHeight);
        EXPECT_EQ(g.width, c.width) << c.screenWidth;
        EXPECT_EQ(g.height, c.height) << c.screenWidth;
        EXPECT_EQ(g.x, c.x) << c.screenWidth;
        EXPECT_EQ(g.y, c.y) << c.screenWidth;
        EXPECT_FLOAT_EQ(g.scale, c.scale) << c.screenWidth;
    }
}

TEST(WindowGeometryTest, FrameIntervalFromTheRefreshRate) {
    // Rates from 30 to 240 give 1000 / rate in whole milliseconds, so 144 gives 6; 0, 25 and 241
    // fall back to 16.
    const std::pair<int, int> cases[] = {{30, 33}, {60, 16}, {75, 13}, {120, 8}, {144, 6},
                                         {240, 4}, {25, 16}, {0, 16},  {241, 16}};
    for (const auto& [rate, interval] : cases) {
        EXPECT_EQ(frameIntervalMs(rate), interval) << rate;
    }
}

}  // namespace
