/*
 * Draws pictures on cairo image surfaces and hands them back as plain pixels. A painter callback
 * runs inside render(), and glyphPicture() builds on that: it turns a shape into an alpha mask,
 * tints it and, for a glow, lays a blurred copy underneath. blurAlpha() and faded() edit the pixel
 * words directly, so they rely on a flush beforehand and mark the surface dirty afterwards. A
 * returned surface belongs to the caller until savePicture() encodes and releases it.
 */
#include "tools/resource_gen/drawing.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tools/resource_gen/png_file.h"

namespace resource_gen {

void setColour(cairo_t* cr, const Colour& colour) {
    cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, colour.alpha);
}

void addColourStop(cairo_pattern_t* pattern, double offset, const Colour& colour) {
    cairo_pattern_add_color_stop_rgba(pattern, offset, colour.red, colour.green, colour.blue,
                                      colour.alpha);
}

cairo_surface_t* render(int width, int height, const Painter& paint) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    paint(cr);
    cairo_destroy(cr);
    // Completes pending drawing so that callers such as faded() can read the pixel memory straight
    // away.
    cairo_surface_flush(surface);
    return surface;
}

namespace {

// One box-blur pass over a line of `count` values `step` apart.
void boxPass(std::vector<int>& values, int start, int count, int step, int radius) {
    // Results go back into `values`, so the sums need an untouched copy; otherwise blurred
    // neighbours would leak into later averages.
    std::vector<int> line(count);
    for (int i = 0; i < count; ++i) {
        line[i] = values[start + i * step];
    }
    int window = 2 * radius + 1;
    for (int i = 0; i < count; ++i) {
        int sum = 0;
        for (int k = i - radius; k <= i + radius; ++k) {
            // Places beyond the ends count as 0 while the divisor stays the full window, so alpha
            // also sinks towards the picture's edge.
            sum += (k >= 0 && k < count) ? line[k] : 0;
        }
        // Half the window is added to round to nearest. With radius 3 the window is 7, and a lone
        // 255 becomes (255 + 3) / 7 = 36 at seven places.
        values[start + i * step] = (sum + window / 2) / window;
    }
}

}  // namespace

void blurAlpha(cairo_surface_t* surface, int radius) {
    cairo_surface_flush(surface);
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<int> alpha(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        // Rows lie `stride` bytes apart, which may be more than width * 4. Alpha is the top byte
        // of each native-endian word.
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x) {
            alpha[y * width + x] = static_cast<int>(row[x] >> 24);
        }
    }
    // Three rounds of rows and columns come close to a Gaussian blur. Radius 3 spreads a pixel by
    // up to 9 pixels along either axis.
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < height; ++y) {
            boxPass(alpha, y * width, width, 1, radius);
        }
        for (int x = 0; x < width; ++x) {
            boxPass(alpha, x, height, width, radius);
        }
    }
    // The result is a white mask: only its alpha matters to the callers.
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x) {
            auto a = static_cast<std::uint32_t>(alpha[y * width + x]);
            row[x] = (a << 24) | (a << 16) | (a << 8) | a;
        }
    }
    cairo_surface_mark_dirty(surface);
}

cairo_surface_t* glyphPicture(int width, int height, const Painter& shape, Face face,
                              const Colour& colour) {
    // The shape is drawn in opaque white so that the mask's alpha is pure coverage; the requested
    // colour comes in later through cairo_mask_surface().
    cairo_surface_t* mask = render(width, height, [&](cairo_t* cr) {
        setColour(cr, WHITE);
        shape(cr);
    });
    cairo_surface_t* result = render(width, height, [&](cairo_t* cr) {
        if (face == Face::Glow) {
            // The blur works in place, so it gets a copy; the sharp mask is still needed for the
            // glyph on top.
            cairo_surface_t* halo = render(width, height, [&](cairo_t* glow) {
                cairo_set_source_surface(glow, mask, 0, 0);
                cairo_paint(glow);
            });
            blurAlpha(halo, 3);
            setColour(cr, colour);
            // Two layers of the halo make the glow stronger near the glyph.
            cairo_mask_surface(cr, halo, 0, 0);
            // With an opaque colour, a halo alpha of 0.5 builds up to 1 - 0.5 * 0.5 = 0.75.
            cairo_mask_surface(cr, halo, 0, 0);
            cairo_surface_destroy(halo);
        }
        setColour(cr, colour);
        cairo_mask_surface(cr, mask, 0, 0);
    });
    cairo_surface_destroy(mask);
    return result;
}

// Leaves `picture` unchanged and still owned by the caller. `maxAlpha` must lie in 0 to 255, as a
// larger value could push a channel into its neighbour's byte.
cairo_surface_t* faded(cairo_surface_t* picture, int maxAlpha) {
    int width = cairo_image_surface_get_width(picture);
    int height = cairo_image_surface_get_height(picture);
    cairo_surface_t* copy = render(width, height, [&](cairo_t* cr) {
        cairo_set_source_surface(cr, picture, 0, 0);
        cairo_paint(cr);
    });
    int stride = cairo_image_surface_get_stride(copy);
    unsigned char* data = cairo_image_surface_get_data(copy);
    // Scaling every premultiplied channel keeps the colours and bounds the alpha.
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x) {
            std::uint32_t word = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                std::uint32_t channel = (row[x] >> shift) & 0xFF;
                // The division truncates: with maxAlpha 128, 255 becomes 128 and 100 becomes 50.
                word |= (channel * static_cast<std::uint32_t>(maxAlpha) / 255) << shift;
            }
            row[x] = word;
        }
    }
    cairo_surface_mark_dirty(copy);
    return copy;
}

bool savePicture(cairo_surface_t* surface, const std::string& path) {
    std::vector<unsigned char> encoded;
    const cairo_status_t status = cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* bytes = static_cast<std::vector<unsigned char>*>(closure);
            // Cairo delivers the PNG in pieces, which are appended in order.
            bytes->insert(bytes->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &encoded);
    // Released before the status is checked, so the surface is gone on failure too.
    cairo_surface_destroy(surface);
    return status == CAIRO_STATUS_SUCCESS && writeUnfiltered(encoded, path);
}

}  // namespace resource_gen
