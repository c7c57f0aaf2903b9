// Widget behaviour: hit test and the pointer operations. Drawing is in
// widget_drawing.cpp.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "ui/widgets.h"

Button::Button(const ButtonFaces& faces)
    : normalPicture(faces.normal),
      hoverPicture(faces.hover),
      pressedPicture(faces.pressed),
      disabledPicture(faces.disabled) {}

bool Button::hitTest(std::int32_t px, std::int32_t py) const {
    if (disabled) {
        return false;
    }
    // The subtraction is done in 64 bits, so extreme pointer coordinates cannot overflow it.
    const std::int64_t distance = std::llabs(std::int64_t{x} - px);
    // With x = 100 and leftReach = 30, a pointer at 75 is 25 away and is tested as 100; one at 70
    // is exactly 30 away and stays 70, a miss. A reach of 0 leaves every pointer where it is.
    const std::int64_t pointX = distance < leftReach ? x : px;
    const std::int64_t right = std::int64_t{x} + width;
    const std::int64_t bottom = std::int64_t{y} + height;
    // Right and bottom edges are exclusive, so buttons placed edge to edge do not both claim the
    // shared pixel.
    return x <= pointX && pointX < right && y <= py && py < bottom;
}

// A button that is already pressed reports false, so pressing the selected region again is no new
// selection.
bool Button::press(InvalidRegion& window, std::int32_t px, std::int32_t py) {
    if (!hitTest(px, py) || pressed) {
        return false;
    }
    pressed = true;
    window.invalidate(rect(), Erase::No);
    return true;
}

void Button::release(InvalidRegion& window, std::int32_t px, std::int32_t py) {
    if (!hitTest(px, py)) {
        return;
    }
    hovered = true;
    // This clears `pressed` even where it stands for a selection, as `track` does once the pointer
    // leaves.
    pressed = false;
    window.invalidate(rect(), Erase::No);
    clicked = true;
}

void Button::track(InvalidRegion& window, std::int32_t px, std::int32_t py) {
    if (disabled) {
        return;
    }
    const bool on = hitTest(px, py);
    if (on && !hovered && !pressed) {
        hovered = true;
        window.invalidate(rect(), Erase::No);
    } else if (!on && (hovered || pressed)) {
        hovered = false;
        pressed = false;
        window.invalidate(rect(), Erase::No);
    }
}

// Disabled wins over pressed, and pressed over hovered, since several flags can be set at once.
const platform::CachedBitmap& Button::currentFace() const {
    if (disabled) {
        return disabledPicture;
    }
    if (pressed) {
        return pressedPicture;
    }
    return hovered ? hoverPicture : normalPicture;
}

void NewsCard::setTexts(std::wstring newHeadline, std::wstring newBody, std::wstring newFooter,
                        std::wstring newLink) {
    headline = std::move(newHeadline);
    body = std::move(newBody);
    footer = std::move(newFooter);
    link = std::move(newLink);
}

void ProgressBar::setRect(const Rect& edges) {
    left = edges.left;
    top = edges.top;
    right = edges.right;
    bottom = edges.bottom;
}

// A bar 40 high reaches 10 further on each side: 20..1020 becomes 10..1030.
Rect ProgressBar::widenedRect() const {
    const double reach = (bottom - top) * 0.25;
    return {truncToInt(left - reach), top, truncToInt(right + reach), bottom};
}

// For a bar from 20 to 1020, 40 high, the track is 996 long. Half progress puts the stroke at 20 +
// 498 = 518, and the picture starts 17.02 further left, at 500.
std::int32_t ProgressBar::markerX() const {
    const std::int32_t barHeight = bottom - top;
    float fraction = 0.0f;
    if (maximum != 0) {
        fraction = static_cast<float>(value) / static_cast<float>(maximum);
        if (static_cast<double>(fraction) > 0.995) {
            fraction = 0.995f;
        }
    }
    const std::int32_t track = truncToInt((right - left) - barHeight * 0.1);
    const std::int32_t position = truncToInt(static_cast<float>(track) * fraction);
    const std::int64_t stroke = std::int64_t{std::min(track, position)} + left;
    return truncToInt(static_cast<float>(stroke) - static_cast<float>(barHeight) / 2.35f);
}

std::wstring ProgressBar::percentText() const {
    std::int32_t percent = 0;
    if (maximum != 0) {
        // The fraction is truncated, not rounded: 2 of 3 gives "66%", and 100% appears only when
        // the value reaches the maximum.
        percent = truncToInt(static_cast<float>(value) / static_cast<float>(maximum) * 100.0f);
    }
    return std::to_wstring(percent) + L"%";
}

platform::RectF ProgressBar::textRect() const {
    const std::int32_t edge = truncToInt((right - left) * 0.02);
    // The width loses two edges because the left side has already moved in by one: a bar 1000 wide
    // gets a margin of 20 on both sides.
    return {static_cast<float>(left + edge), static_cast<float>(top),
            static_cast<float>(right - 2 * edge - left), static_cast<float>(bottom - top)};
}
