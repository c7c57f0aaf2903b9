// What the Linux drawing files share: the cairo and pango objects behind the
// portable handles of canvas.h.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <string>
#include <string_view>

#include "platform/canvas.h"

namespace platform {

struct Bitmap::Impl {
    cairo_surface_t* surface = nullptr;

    explicit Impl(cairo_surface_t* owned) : surface(owned) {}
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() { cairo_surface_destroy(surface); }
};

struct CachedBitmap::Impl {
    cairo_surface_t* surface = nullptr;

    explicit Impl(cairo_surface_t* owned) : surface(owned) {}
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() { cairo_surface_destroy(surface); }
};

struct Font::Impl {
    PangoFontDescription* description = nullptr;
    float size = 0;

    Impl(PangoFontDescription* owned, float pixels) : description(owned), size(pixels) {}
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() { pango_font_description_free(description); }
};

// A new image surface, zeroed, as cairo_image_surface_create makes it (with an error
// status when it cannot be made); large ones lie in large memory pages where the
// system has them, which makes their first touch cheaper.
cairo_surface_t* createImageSurface(cairo_format_t format, int width, int height);

// The process's one pango font map, created on first use after the private fonts
// known so far have been registered with fontconfig.
PangoFontMap* sharedFontMap();

// UTF-8 of a wide text; code points that are not valid characters become U+FFFD.
std::string utf8Of(std::wstring_view text);

}  // namespace platform
