// Bitmaps, scaling and cached pictures on cairo image surfaces.

#include "platform/linux/canvas_internal.h"

namespace platform {
namespace {

// A surface that failed to build carries an error status; it is released here.
cairo_surface_t* validOrNull(cairo_surface_t* surface) {
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        return surface;
    }
    cairo_surface_destroy(surface);
    return nullptr;
}

// A new image surface of the given format holding a copy of the source.
cairo_surface_t* copySurface(cairo_surface_t* source, cairo_format_t format) {
    int width = cairo_image_surface_get_width(source);
    int height = cairo_image_surface_get_height(source);
    // createImageSurface lets a large copy live in large pages just as a large bitmap does.
    cairo_surface_t* copy = validOrNull(createImageSurface(format, width, height));
    if (copy == nullptr) {
        return nullptr;
    }
    cairo_t* cr = cairo_create(copy);
    // SOURCE stores the source's pixels as they are, alpha included, instead of blending them with
    // what the copy holds.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_paint(cr);
    // The context held its own reference to the copy, so the caller's reference stays valid after
    // this.
    cairo_destroy(cr);
    return copy;
}

// Expects ARGB32, where the top byte of each native-endian word is alpha, and stops at the first
// pixel that is not fully opaque.
bool isOpaque(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x) {
            if ((row[x] >> 24) != 0xFF) {
                return false;
            }
        }
    }
    return true;
}

// A bitmap owning the surface; empty for a surface that failed to build.
Bitmap adopt(cairo_surface_t* surface) {
    if (surface == nullptr) {
        return Bitmap();
    }
    return Bitmap(std::make_unique<Bitmap::Impl>(surface));
}

}  // namespace

Bitmap::Bitmap() = default;

// A size that is not positive, or a surface that cannot be made, leaves the bitmap empty without
// an exception, so callers test empty(). Otherwise the pixels start zeroed, that is transparent.
Bitmap::Bitmap(int width, int height) {
    if (width <= 0 || height <= 0) {
        return;
    }
    *this = adopt(validOrNull(createImageSurface(CAIRO_FORMAT_ARGB32, width, height)));
}

Bitmap::Bitmap(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defaulted in this file, where Impl is a complete type and can be deleted. A moved-from bitmap is
// empty.
Bitmap::Bitmap(Bitmap&&) noexcept = default;
Bitmap& Bitmap::operator=(Bitmap&&) noexcept = default;
Bitmap::~Bitmap() = default;

bool Bitmap::empty() const {
    return !impl_;
}

int Bitmap::width() const {
    return impl_ ? cairo_image_surface_get_width(impl_->surface) : 0;
}

int Bitmap::height() const {
    return impl_ ? cairo_image_surface_get_height(impl_->surface) : 0;
}

// Turns the stored premultiplied word back into straight colour; outside the bitmap the answer is
// 0. For example, 0x80400000 has alpha 128 and red 64, and (64 * 255 + 64) / 128 = 128, so the
// result is 0x80800000.
Argb Bitmap::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height()) {
        return 0;
    }
    const unsigned char* row = pixelData() + y * stride();
    std::uint32_t word = reinterpret_cast<const std::uint32_t*>(row)[x];
    std::uint32_t alpha = word >> 24;
    // Also keeps the division below from dividing by zero.
    if (alpha == 0) {
        return 0;
    }
    auto straight = [&](int shift) {
        std::uint32_t channel = (word >> shift) & 0xFF;
        // Half of alpha is added to round to nearest. A premultiplied channel is at most alpha, so
        // the result stays within 255 and cannot spill into the next channel.
        return ((channel * 255 + alpha / 2) / alpha) << shift;
    };
    return (alpha << 24) | straight(16) | straight(8) | straight(0);
}

const unsigned char* Bitmap::pixelData() const {
    if (!impl_) {
        return nullptr;
    }
    // Cairo may hold back drawing, so it is flushed before the memory is read directly. The
    // pointer belongs to the surface and must not outlive it.
    cairo_surface_flush(impl_->surface);
    return cairo_image_surface_get_data(impl_->surface);
}

int Bitmap::stride() const {
    return impl_ ? cairo_image_surface_get_stride(impl_->surface) : 0;
}

bool Bitmap::savePng(const std::wstring& path) const {
    if (!impl_) {
        return false;
    }
    std::string native = utf8Of(path);
    return cairo_surface_write_to_png(impl_->surface, native.c_str()) == CAIRO_STATUS_SUCCESS;
}

Bitmap scaleBitmap(const Bitmap& source, int width, int height) {
    // A bad target size needs no check of its own: it makes this bitmap empty and ends in the test
    // below.
    Bitmap scaled(width, height);
    if (source.empty() || scaled.empty()) {
        return Bitmap();
    }
    cairo_t* cr = cairo_create(scaled.impl()->surface);
    // The scale must come before the source is set, since cairo fixes a source to the coordinates
    // in force at that moment. Going from 200 to 50 pixels wide gives a factor of 0.25.
    cairo_scale(cr, static_cast<double>(width) / source.width(),
                static_cast<double>(height) / source.height());
    cairo_set_source_surface(cr, source.impl()->surface, 0, 0);
    // Borrowed from the context, so it is not destroyed here. Filter and extend belong to this
    // pattern and would be lost if the source were set again.
    cairo_pattern_t* pattern = cairo_get_source(cr);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    // Padding keeps the border pixels from fading into the transparent outside.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    return scaled;
}

// The result is a separate copy, so later drawing into the source does not show in it.
CachedBitmap cacheBitmap(const Bitmap& source) {
    if (source.empty()) {
        return CachedBitmap();
    }
    // An opaque picture is kept without alpha, so drawing it is a plain copy.
    cairo_surface_t* surface = source.impl()->surface;
    cairo_format_t format = isOpaque(surface) ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    cairo_surface_t* copy = copySurface(surface, format);
    if (copy == nullptr) {
        return CachedBitmap();
    }
    return CachedBitmap(std::make_shared<const CachedBitmap::Impl>(copy), source.width(),
                        source.height());
}

}  // namespace platform
