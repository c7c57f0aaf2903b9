// The parts of the bitmap handles that need no system call, shared by every system.
#include <utility>

#include "platform/canvas.h"

namespace platform {

CachedBitmap::CachedBitmap() = default;

CachedBitmap::CachedBitmap(std::shared_ptr<const Impl> impl, int width, int height)
    : impl_(std::move(impl)), width_(width), height_(height) {}

bool CachedBitmap::empty() const {
    return !impl_;
}

int CachedBitmap::width() const {
    return width_;
}

int CachedBitmap::height() const {
    return height_;
}

}  // namespace platform
