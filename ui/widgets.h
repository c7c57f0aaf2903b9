// The window's widgets: buttons, news cards and progress bars. They do not route
// input themselves: the window calls their pointer operations, which only set flags
// and invalidate; the frame controller acts on `clicked` once per frame; the painter
// draws them. Behaviour lives in widgets.cpp, drawing in widget_drawing.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/canvas.h"
#include "ui/geometry.h"
#include "ui/graphics_resources.h"

// A clickable rectangle with four faces and four state flags.
struct Button {
    Button() = default;
    // A button showing the four faces, which it shares with the resources.
    explicit Button(const ButtonFaces& faces);

    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // A pointer less than this many pixels from `x` counts as being at `x`, so a
    // click on a label beside the button still hits it.
    std::int32_t leftReach = 0;
    bool hovered = false;
    bool pressed = false;  // for a region button: the selected region
    bool clicked = false;  // set by a release over the button, cleared by the frame
    bool disabled = false;
    platform::CachedBitmap normalPicture;
    platform::CachedBitmap hoverPicture;
    platform::CachedBitmap pressedPicture;
    platform::CachedBitmap disabledPicture;

    Rect rect() const { return {x, y, x + width, y + height}; }
    // Whether the point is on the button; a disabled button is never hit.
    bool hitTest(std::int32_t px, std::int32_t py) const;

    // Pointer down: true when this press selected the button.
    bool press(InvalidRegion& window, std::int32_t px, std::int32_t py);
    // Pointer up: a release over the button is a click, wherever the press began.
    void release(InvalidRegion& window, std::int32_t px, std::int32_t py);
    // Pointer move: hover on entering; leaving clears hover and cancels a press.
    void track(InvalidRegion& window, std::int32_t px, std::int32_t py);

    // Draws the face of the current state at (x, y), unscaled.
    void draw(platform::Graphics& graphics) const;
    const platform::CachedBitmap& currentFace() const;
};

// A button showing one news item; clicking it opens the item's link.
struct NewsCard {
    NewsCard() = default;
    explicit NewsCard(const ButtonFaces& faces) : button(faces) {}

    Button button;
    std::wstring link;
    std::wstring headline;
    std::wstring body;
    std::wstring footer;
    // Headline: left aligned, vertically centred. Footer: bottom right.
    platform::TextFormat headlineFormat{platform::TextAlign::Near, platform::TextAlign::Center};
    platform::TextFormat footerFormat{platform::TextAlign::Far, platform::TextAlign::Far};

    void setTexts(std::wstring newHeadline, std::wstring newBody, std::wstring newFooter,
                  std::wstring newLink);

    // The card's picture, then the headline over the whole card, the body in its
    // right part and the footer at its bottom right.
    void draw(platform::Graphics& graphics, const platform::Font& headlineFont,
              const platform::Font& bodyFont, const platform::Font& footerFont,
              const platform::SolidBrush& headlineBrush, const platform::SolidBrush& bodyBrush,
              const platform::SolidBrush& footerBrush) const;
};

// A track with a marker picture, a label on the left and a percentage on the right.
struct ProgressBar {
    ProgressBar() = default;
    explicit ProgressBar(platform::CachedBitmap markerPicture) : marker(std::move(markerPicture)) {}

    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::wstring label = L"Loading...";
    std::int64_t value = 0;
    std::int64_t maximum = 100;
    bool visible = false;
    platform::CachedBitmap marker;

    Rect rect() const { return {left, top, right, bottom}; }
    void setRect(const Rect& edges);
    // The rectangle widened by a quarter of the bar's height on both sides, which
    // covers the marker picture standing out of the bar.
    Rect widenedRect() const;

    // Left edge of the marker picture: its bright stroke marks the progress, from the
    // start of the track at 0 % to 99.5 % of it at the maximum, never beyond.
    std::int32_t markerX() const;
    // Whole percent of value over maximum, "0%" when the maximum is 0; not limited
    // to 100.
    std::wstring percentText() const;
    // The rectangle the label and the percentage are drawn in.
    platform::RectF textRect() const;

    // The marker, then the shade over the whole bar; nothing while hidden.
    void drawTrack(platform::Graphics& graphics, const platform::SolidBrush& shadeBrush) const;
    // The label on the left and the percentage on the right; nothing while hidden.
    void drawText(platform::Graphics& graphics, const platform::Font& font,
                  const platform::SolidBrush& brush) const;
};
