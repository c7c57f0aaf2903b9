// The parts of the font handles that need no system call, shared by every system.
#include <utility>

#include "platform/canvas.h"

namespace platform {

std::optional<FontFamily> FontCollection::firstFamily() const {
    return first_;
}

FontFamily::FontFamily() = default;
FontFamily::FontFamily(std::wstring name) : name_(std::move(name)) {}

}  // namespace platform
