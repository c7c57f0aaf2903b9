// PNG decoding with libpng straight into a premultiplied ARGB32 cairo surface. The
// pixels are the ones cairo's own reader gives, but without its detours: an opaque
// picture does not go through a second surface of another format, and the compressed
// bytes are not copied to hang on the surface. The background picture is the largest
// part of the window's start, so this is on its critical path.
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>

#include "platform/linux/canvas_internal.h"

namespace platform {
namespace {

struct PngSource {
    std::span<const unsigned char> bytes;
    std::size_t offset = 0;
};

void readFromSource(png_structp png, png_bytep data, png_size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (source->bytes.size() - source->offset < length) {
        png_error(png, "the picture ends early");
    }
    std::memcpy(data, source->bytes.data() + source->offset, length);
    source->offset += length;
}

// An error ends the decoding by a jump back into decodeSurface; neither errors nor
// warnings are printed.
[[noreturn]] void stopDecoding(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// Colour times alpha over 255, rounded, exactly as cairo premultiplies.
std::uint32_t multiplyAlpha(std::uint32_t alpha, std::uint32_t colour) {
    const std::uint32_t product = alpha * colour + 0x80;
    return (product + (product >> 8)) >> 8;
}

// Turns a row of R, G, B, A bytes into native-endian premultiplied ARGB words in place.
void premultiplyRow(png_structp, png_row_infop row, png_bytep data) {
    for (png_size_t i = 0; i + 4 <= row->rowbytes; i += 4) {
        unsigned char* pixel = data + i;
        const std::uint32_t alpha = pixel[3];
        std::uint32_t word = 0;
        if (alpha != 0) {
            std::uint32_t red = pixel[0];
            std::uint32_t green = pixel[1];
            std::uint32_t blue = pixel[2];
            if (alpha != 0xFF) {
                red = multiplyAlpha(alpha, red);
                green = multiplyAlpha(alpha, green);
                blue = multiplyAlpha(alpha, blue);
            }
            word = (alpha << 24) | (red << 16) | (green << 8) | blue;
        }
        std::memcpy(pixel, &word, sizeof word);
    }
}

// Every kind of PNG becomes 8-bit R, G, B, A rows: palettes and grey expanded, a
// transparent colour turned into alpha, 16-bit channels cut to 8, opaque pictures
// given an alpha of 255. Returns the number of interlace passes.
int requestRgbaRows(png_structp png, png_infop info) {
    const png_byte colourType = png_get_color_type(png, info);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (colourType == PNG_COLOR_TYPE_GRAY) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
    }
    if (png_get_bit_depth(png, info) == 16) {
        png_set_strip_16(png);
    }
    if (png_get_bit_depth(png, info) < 8) {
        png_set_packing(png);
    }
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    const int passes = png_set_interlace_handling(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_read_user_transform_fn(png, premultiplyRow);
    png_read_update_info(png, info);
    return passes;
}

// Decodes into a new surface; null when the bytes are not a whole PNG. libpng reports
// errors by a long jump back here, so this function holds no C++ objects.
cairo_surface_t* decodeSurface(png_structp png, png_infop info) {
    cairo_surface_t* volatile surface = nullptr;
    if (setjmp(png_jmpbuf(png)) != 0) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    png_read_info(png, info);
    const int passes = requestRgbaRows(png, info);
    const auto width = static_cast<int>(png_get_image_width(png, info));
    const auto height = static_cast<int>(png_get_image_height(png, info));
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4) {
        return nullptr;
    }
    surface = createImageSurface(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) {
            png_read_row(png, data + static_cast<std::ptrdiff_t>(y) * stride, nullptr);
        }
    }
    png_read_end(png, nullptr);
    cairo_surface_mark_dirty(surface);
    return surface;
}

}  // namespace

Bitmap decodePng(std::span<const unsigned char> bytes) {
    constexpr std::size_t SIGNATURE_SIZE = 8;
    if (bytes.size() < SIGNATURE_SIZE || png_sig_cmp(bytes.data(), 0, SIGNATURE_SIZE) != 0) {
        return Bitmap();
    }
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, stopDecoding, ignoreWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return Bitmap();
    }
    PngSource source{bytes};
    png_set_read_fn(png, &source, readFromSource);
    cairo_surface_t* surface = decodeSurface(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    if (surface == nullptr) {
        return Bitmap();
    }
    return Bitmap(std::make_unique<Bitmap::Impl>(surface));
}

}  // namespace platform
