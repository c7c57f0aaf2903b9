/*
 * Computes the window's placement from the screen size, and the frame time from the refresh rate.
 */
#include "app/window_geometry.h"

namespace {

constexpr std::int32_t MINIMUM_HEIGHT = 480;
constexpr double ASPECT = 1.7777777777777777;
constexpr int DEFAULT_RATE = 60;

}  // namespace

WindowGeometry windowGeometry(std::int32_t screenWidth, std::int32_t screenHeight) {
    WindowGeometry geometry;
    // A 1366 x 768 screen gives 384, raised to 480; the width is then 853 and the position 256,
    // 144, fractions dropped.
    geometry.height = static_cast<std::int32_t>(screenHeight * 0.5);
    if (geometry.height < MINIMUM_HEIGHT) {
        geometry.height = MINIMUM_HEIGHT;
    }
    geometry.width = static_cast<std::int32_t>(geometry.height * ASPECT);
    geometry.scale = static_cast<float>(geometry.height) / 1080.0f;
    geometry.x = static_cast<std::int32_t>((screenWidth - geometry.width) * 0.5);
    geometry.y = static_cast<std::int32_t>((screenHeight - geometry.height) * 0.5);
    return geometry;
}

std::int32_t frameIntervalMs(int refreshRate) {
    // This also keeps zero out of the division below. The result is cut to whole milliseconds: 60
    // Hz gives 16, 144 Hz gives 6.
    if (refreshRate < 30 || refreshRate > 240) {
        refreshRate = DEFAULT_RATE;
    }
    return static_cast<std::int32_t>(1000.0 / refreshRate);
}
