// What the window needs from the X window system beyond SDL: the class name of a
// window and an exact reading of the pointer. Kept apart because the X headers
// define names (None, Window, Cursor) that clash with the portable ones.
#pragma once

#include <SDL2/SDL.h>

#include <optional>
#include <string>

namespace platform {

struct PointerReading {
    int screenX = 0;
    int screenY = 0;
    int windowX = 0;  // relative to the window's top-left corner
    int windowY = 0;
    bool leftDown = false;
};

// Sets the window's class (WM_CLASS, name and class alike); must happen before the
// window is shown. False when the window is not an X window.
bool setWindowClass(SDL_Window* window, const std::string& className);

// Asks the X server where the pointer is now. Empty when the window is not an X
// window or the pointer is on another screen.
std::optional<PointerReading> readPointer(SDL_Window* window);

}  // namespace platform
