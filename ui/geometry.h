// Rectangles of the window by their edges, and the list of rectangles that must be
// painted again.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/canvas.h"

// Truncates toward zero to a 32-bit integer, saturating at its limits (0 for
// not-a-number), so that no layout or progress value can overflow.
inline std::int32_t truncToInt(double value) {
    if (!(value == value)) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return INT32_MAX;
    }
    if (value <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(value);
}

// A rectangle by its edges: left and top inside, right and bottom outside.
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool operator==(const Rect&) const = default;
    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    platform::RectI toRectI() const { return {left, top, width(), height()}; }
};

// Whether the system should clear an invalidated area before the next paint.
enum class Erase { No, Yes };

// The parts of the window that changed since the window last passed them to the
// system. Widgets and the view add to it; the window drains it after each message
// and each frame and invalidates the rectangles.
class InvalidRegion {
public:
    struct Entry {
        Rect rect;
        Erase erase = Erase::No;
        bool operator==(const Entry&) const = default;
    };

    void invalidate(const Rect& rect, Erase erase) { entries.push_back({rect, erase}); }
    bool empty() const { return entries.empty(); }
    const std::vector<Entry>& pending() const { return entries; }
    // Hands the gathered rectangles over and starts a new list.
    std::vector<Entry> take() { return std::exchange(entries, {}); }

private:
    std::vector<Entry> entries;
};
