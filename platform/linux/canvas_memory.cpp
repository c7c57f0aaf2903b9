// Image surfaces whose pixels may live in large memory pages. The first touch of
// fresh memory costs a page fault per 4 KiB page; for the full-size background picture
// and the window-sized bitmaps that is a good part of the window's start, and large
// (2 MiB) pages cut it to a few faults. Where the system gives no large pages, this is
// ordinary memory.
#include <sys/mman.h>

#include <cstdint>

#include "platform/linux/canvas_internal.h"

namespace platform {
namespace {

// Smaller surfaces come from cairo's own allocation.
constexpr std::size_t LARGE_SURFACE_BYTES = std::size_t{1} << 20;
constexpr std::size_t LARGE_PAGE_BYTES = std::size_t{2} << 20;

struct Mapping {
    void* address = nullptr;
    std::size_t length = 0;
};

const cairo_user_data_key_t MAPPING_KEY{};

void unmap(void* data) {
    auto* mapping = static_cast<Mapping*>(data);
    munmap(mapping->address, mapping->length);
    delete mapping;
}

// A surface on its own mapping, which it releases when it goes; null when the
// mapping cannot be made.
cairo_surface_t* mappedSurface(cairo_format_t format, int width, int height, int stride) {
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    // One large page more, so that the pixels can start on a large-page boundary.
    const std::size_t length = bytes + LARGE_PAGE_BYTES;
    void* address =
        mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED) {
        return nullptr;
    }
    const std::uintptr_t start =
        (reinterpret_cast<std::uintptr_t>(address) + LARGE_PAGE_BYTES - 1) &
        ~(LARGE_PAGE_BYTES - 1);
    auto* pixels = reinterpret_cast<unsigned char*>(start);
    // Only a hint: without large pages the memory works the same.
    madvise(pixels, bytes, MADV_HUGEPAGE);
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(pixels, format, width, height, stride);
    auto* mapping = new Mapping{address, length};
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface, &MAPPING_KEY, mapping, unmap) !=
            CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        unmap(mapping);
        return nullptr;
    }
    return surface;
}

}  // namespace

cairo_surface_t* createImageSurface(cairo_format_t format, int width, int height) {
    const int stride = cairo_format_stride_for_width(format, width);
    if (stride > 0 && height > 0 &&
        static_cast<std::size_t>(stride) * static_cast<std::size_t>(height) >=
            LARGE_SURFACE_BYTES) {
        if (cairo_surface_t* surface = mappedSurface(format, width, height, stride)) {
            return surface;
        }
    }
    return cairo_image_surface_create(format, width, height);
}

}  // namespace platform
