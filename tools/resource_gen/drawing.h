// Shared pieces of the picture generator: surfaces, colours, soft glows and fading.
#pragma once

#include <cairo.h>

#include <functional>
#include <string>

namespace resource_gen {

// A colour with straight (not premultiplied) channels from 0 to 1.
struct Colour {
    double red = 1;
    double green = 1;
    double blue = 1;
    double alpha = 1;
};

constexpr Colour WHITE{1, 1, 1, 1};
// Pressed faces are grey, about RGB 80, 80, 80.
constexpr Colour PRESSED_GREY{80 / 255.0, 80 / 255.0, 80 / 255.0, 1};

void setColour(cairo_t* cr, const Colour& colour);
void addColourStop(cairo_pattern_t* pattern, double offset, const Colour& colour);

// Draws into a fresh transparent ARGB surface of the given size and returns it.
using Painter = std::function<void(cairo_t*)>;
cairo_surface_t* render(int width, int height, const Painter& paint);

// The faces of a glyph: plain, with a soft glow around it, and that glow version in
// another colour.
enum class Face { Normal, Glow };

// A glyph drawn by `shape` (which only builds paths and fills or strokes with the
// current source) in `colour`, with a blurred halo of the same colour for Glow.
cairo_surface_t* glyphPicture(int width, int height, const Painter& shape, Face face,
                              const Colour& colour);

// Blurs the alpha of an ARGB surface in place (three box passes of `radius`).
void blurAlpha(cairo_surface_t* surface, int radius);

// A copy of the picture whose alpha (and premultiplied colour) is scaled so that
// no pixel is more opaque than `maxAlpha`.
cairo_surface_t* faded(cairo_surface_t* picture, int maxAlpha);

// Writes the surface as a PNG file and releases it; false on a write error.
bool savePicture(cairo_surface_t* surface, const std::string& path);

}  // namespace resource_gen
