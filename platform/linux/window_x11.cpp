// The X window system calls behind window_x11.h.
#include "platform/linux/window_x11.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace platform {

namespace {

// Both handles are borrowed from SDL's window, so nothing here closes them.
struct X11Handles {
    Display* display = nullptr;
    ::Window window = 0;
};

std::optional<X11Handles> x11Handles(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL reads this version to learn the struct's layout, so it must be set before the query.
    SDL_VERSION(&info.version);
    // On Wayland the union holds other data, so its x11 member must not be read.
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return std::nullopt;
    }
    return X11Handles{info.info.x11.display, info.info.x11.window};
}

}  // namespace

bool setWindowClass(SDL_Window* window, const std::string& className) {
    std::optional<X11Handles> handles = x11Handles(window);
    if (!handles) {
        return false;
    }
    // XClassHint takes non-const pointers, hence a writable, NUL-terminated copy.
    std::vector<char> name(className.begin(), className.end());
    name.push_back('\0');
    XClassHint hint{name.data(), name.data()};
    XSetClassHint(handles->display, handles->window, &hint);
    // Xlib buffers requests; this sends the class now.
    XFlush(handles->display);
    return true;
}

std::optional<PointerReading> readPointer(SDL_Window* window) {
    std::optional<X11Handles> handles = x11Handles(window);
    if (!handles) {
        return std::nullopt;
    }
    ::Window root = 0;
    ::Window child = 0;
    PointerReading reading;
    unsigned int mask = 0;
    if (!XQueryPointer(handles->display, handles->window, &root, &child, &reading.screenX,
                       &reading.screenY, &reading.windowX, &reading.windowY, &mask)) {
        return std::nullopt;
    }
    // The mask also carries modifier keys: Shift plus the left button gives 0x101, and 0x101 &
    // 0x100 is still nonzero.
    reading.leftDown = (mask & Button1Mask) != 0;
    return reading;
}

}  // namespace platform
