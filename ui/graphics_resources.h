// The window's drawing material: pictures from the compiled-in resources scaled once
// to the window scale and turned into cached pictures, the private fonts, and the
// `Canvas` (back buffer with every font, brush, pen, text format and cursor the
// painter uses).
#pragma once

#include <string>

#include "platform/canvas.h"
#include "platform/cursor.h"

// Decodes the picture with the resource id and scales it once. The longer side follows
// the scale and the other keeps the picture's aspect ratio, so a 60 x 60 icon becomes
// 26 x 26 at scale 480 / 1080. A missing or undecodable picture gives an empty bitmap,
// which draws nothing.
platform::Bitmap loadScaledPicture(int resourceId, float scaleX, float scaleY);

// A cached picture made from the bitmap, for fast unscaled drawing. Copies of the
// handle share it; the bitmap stays with the caller.
platform::CachedBitmap makeCachedPicture(const platform::Bitmap& bitmap);

// Adds the font resource to the private collection; false when the resource is
// missing or is not a font.
bool loadFontResource(platform::FontCollection& collection, int resourceId);

// The four faces of a button: normal, hover, pressed and disabled.
struct ButtonFaces {
    platform::CachedBitmap normal;
    platform::CachedBitmap hover;
    platform::CachedBitmap pressed;
    platform::CachedBitmap disabled;
};

// Everything loaded from the resources before the layout is computed. The widgets
// take their faces from here; the window keeps the title, the card pictures and the
// font collections.
struct Resources {
    // The window title; at most 127 characters.
    std::wstring title;
    // Scaled card plates, from which every news card makes its faces.
    platform::Bitmap cardPicture;
    platform::Bitmap cardHoverPicture;

    ButtonFaces ruRegionButton;
    ButtonFaces krRegionButton;
    ButtonFaces cnRegionButton;
    ButtonFaces closeButton;
    ButtonFaces menuButton;
    ButtonFaces minimizeButton;
    ButtonFaces playButton;
    ButtonFaces repairItem;
    ButtonFaces optionsItem;
    ButtonFaces continueAnywaysButton;
    ButtonFaces retryButton;
    ButtonFaces retryElevatedButton;
    // The marker of both progress bars.
    platform::CachedBitmap progressMarker;
    // Picture 152 at the window scale, until the canvas takes it over.
    platform::Bitmap backgroundPicture;

    platform::FontCollection regularFonts;
    platform::FontCollection boldFonts;
};

// Loads the title, the pictures at the window scale and the two fonts. The background
// picture, the slowest part of the window's start, and the fonts (loaded and drawn
// with once, so the system has the faces ready) load on threads of their own while the
// calling thread does the small pictures. Whether the fonts were found is checked by
// `createCanvas`. The play button and the repair item start disabled; their owners set
// that flag on the widgets.
Resources loadResources(float scale);

// The back buffer and the drawing tools of the window.
struct Canvas {
    // W x H, 32-bit ARGB; `graphics` draws into it.
    platform::Bitmap backBuffer;
    platform::Graphics graphics;
    platform::Pen separatorPen{0x96FFFFFF, 1.0f};
    platform::SolidBrush lightGreyBrush{0xFFE6E6E6};
    platform::SolidBrush translucentWhiteBrush{0x96FFFFFF};
    platform::SolidBrush whiteBrush{0xFFFFFFFF};
    platform::SolidBrush titleShadeBrush{0x4C000000};
    platform::SolidBrush panelShadeBrush{0x7D000000};
    platform::SolidBrush overlayShadeBrush{0xE6000000};
    platform::TextFormat centeredFormat{platform::TextAlign::Center, platform::TextAlign::Center};
    platform::TextFormat leftMiddleFormat{platform::TextAlign::Near, platform::TextAlign::Center};
    platform::TextFormat rightMiddleFormat{platform::TextAlign::Far, platform::TextAlign::Center};
    platform::Font baseFont;
    platform::Font smallFont;
    platform::Font headlineFont;
    platform::Cursor arrowCursor = platform::Cursor::Arrow;
    platform::Cursor handCursor = platform::Cursor::Hand;
    // Picture 152 at the window scale, and the cached picture drawn each frame.
    platform::Bitmap backgroundPicture;
    platform::CachedBitmap background;

    // An empty canvas that draws nothing.
    Canvas() = default;
    // A W x H back buffer; fonts of `baseFontSize` pixels (small 0.8 times that,
    // headline 2.5 times, bold); the scaled background picture.
    Canvas(int width, int height, int baseFontSize, const platform::FontFamily& regularFamily,
           const platform::FontFamily& boldFamily, platform::Bitmap scaledBackground);
};

// Builds the canvas from the first font family of each collection and takes the
// background picture over from `resources`. Throws std::logic_error "No font!" when
// the regular collection has no family and "No bold font!" when the bold one has none.
Canvas createCanvas(Resources& resources, int width, int height, int baseFontSize);
