// What the Windows drawing files share: the GDI+ objects behind the portable handles
// of canvas.h. Every handle owns its GDI+ object and releases it when it goes.
#pragma once

#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/canvas.h"
#include "platform/win32/font_fallback.h"

namespace platform {

// A GDI+ bitmap over pixel memory of our own: 32-bit ARGB, straight (not
// premultiplied), rows of `width` words without padding.
struct Bitmap::Impl {
    std::unique_ptr<std::uint32_t[]> pixels;
    int width = 0;
    int height = 0;
    Gdiplus::GpBitmap* bitmap = nullptr;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        if (bitmap != nullptr) {
            Gdiplus::DllExports::GdipDisposeImage(bitmap);
        }
    }
};

struct CachedBitmap::Impl {
    Gdiplus::GpCachedBitmap* cached = nullptr;

    explicit Impl(Gdiplus::GpCachedBitmap* owned) : cached(owned) {}
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() { Gdiplus::DllExports::GdipDeleteCachedBitmap(cached); }
};

// The font of the requested face, and the same size and style in a system family for
// texts the face cannot draw (none when the face is itself that system family).
struct Font::Impl {
    Gdiplus::GpFont* font = nullptr;
    Gdiplus::GpFont* fallback = nullptr;
    // The characters the face draws; unknown for a face the system cannot report on,
    // which then draws every text itself.
    std::optional<win32::CharacterCoverage> coverage;
    float size = 0;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        if (font != nullptr) {
            Gdiplus::DllExports::GdipDeleteFont(font);
        }
        if (fallback != nullptr) {
            Gdiplus::DllExports::GdipDeleteFont(fallback);
        }
    }

    // The font that draws the text: the face when it has every character, otherwise
    // the fallback when there is one.
    Gdiplus::GpFont* fontFor(std::wstring_view text) const;
};

}  // namespace platform
