// The PNG decoder against cairo's own PNG reader, which it replaces for speed: every
// picture compiled into the launcher, and a translucent one, must come out with the
// very same premultiplied pixels.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/canvas.h"
#include "resources/resources.h"

namespace {

// The read position that readBytes carries from one cairo call to the next. The span does not own
// the bytes, so they must outlive the reading.
struct Reader {
    std::span<const unsigned char> bytes;
    std::size_t offset = 0;
};

cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<Reader*>(closure);
    // Delivers the full length or nothing: with 2 bytes left, a request for 4 fails and the offset
    // stays put. As offset never passes the size, the subtraction cannot wrap.
    if (reader->bytes.size() - reader->offset < length) {
        return CAIRO_STATUS_READ_ERROR;
    }
    std::memcpy(data, reader->bytes.data() + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

// Cairo's reading of the bytes as ARGB32 rows without padding.
std::vector<std::uint32_t> cairoPixels(std::span<const unsigned char> bytes) {
    Reader reader{bytes};
    cairo_surface_t* png = cairo_image_surface_create_from_png_stream(readBytes, &reader);
    const int width = cairo_image_surface_get_width(png);
    const int height = cairo_image_surface_get_height(png);
    // Cairo may load a picture without transparency in a format whose top byte is unused.
    // Repainting into ARGB32 gives every picture a defined alpha, so whole 32-bit values can be
    // compared.
    cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(argb);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, png, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Pending drawing must be finished before the pixel memory is read directly.
    cairo_surface_flush(argb);
    std::vector<std::uint32_t> pixels;
    const unsigned char* data = cairo_image_surface_get_data(argb);
    for (int y = 0; y < height; ++y) {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(argb));
        pixels.insert(pixels.end(), row, row + width);
    }
    cairo_surface_destroy(argb);
    cairo_surface_destroy(png);
    return pixels;
}

// Packs the rows just as cairoPixels does, stepping by the stride in bytes but copying only the
// width, so the two vectors can be compared directly.
std::vector<std::uint32_t> decodedPixels(std::span<const unsigned char> bytes) {
    const platform::Bitmap bitmap = platform::decodePng(bytes);
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < bitmap.height(); ++y) {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(bitmap.pixelData() + y * bitmap.stride());
        pixels.insert(pixels.end(), row, row + bitmap.width());
    }
    return pixels;
}

TEST(PngDecodeTest, GivesCairosPixelsForEveryCompiledInPicture) {
    int pictures = 0;
    for (int id = BACKGROUND_PICTURE; id <= KR_FLAG_PICTURES + 1; ++id) {
        const std::span<const unsigned char> bytes = resourceBytes(id);
        // Ids in this range need not be PNG files. The size is tested first so that bytes[1]
        // exists; the second byte of a PNG signature is 'P'.
        if (bytes.size() < 8 || bytes[1] != 'P') {
            continue;
        }
        ++pictures;
        EXPECT_TRUE(decodedPixels(bytes) == cairoPixels(bytes)) << "picture " << id;
    }
    // Keeps the test from passing merely because the loop skipped nearly everything.
    EXPECT_GT(pictures, 30);
}

TEST(PngDecodeTest, GivesCairosPixelsForTranslucentColours) {
    // Every alpha with colours that round differently when premultiplied.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 3);
    cairo_t* cr = cairo_create(surface);
    for (int alpha = 0; alpha < 256; ++alpha) {
        for (int row = 0; row < 3; ++row) {
            // The column is the alpha and the row sets red to 0, 0.5 or 1, while green falls as
            // alpha rises. At alpha 128 in row 1, red 0.5 is stored premultiplied as about 64 of
            // 255.
            cairo_set_source_rgba(cr, row / 2.0, (255 - alpha) / 255.0, 0.5, alpha / 255.0);
            cairo_rectangle(cr, alpha, row, 1, 1);
            cairo_fill(cr);
        }
    }
    cairo_destroy(cr);
    std::vector<unsigned char> png;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            // Cairo hands over the file in consecutive pieces, so appending them in order rebuilds
            // it.
            auto* out = static_cast<std::vector<unsigned char>*>(closure);
            out->insert(out->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(surface);
    // Both sides read the same encoded bytes, not the surface, so rounding done while writing the
    // PNG affects them equally.
    EXPECT_TRUE(decodedPixels(png) == cairoPixels(png));
}

}  // namespace
