// The launcher's one window: borderless, custom-drawn, with a class name that marks
// the running instance. The owner waits for messages with a time-out (the frame
// timer), repaints when asked to, and copies finished bitmaps to the window.
//
// All calls belong to the thread that created the window (the user-interface thread).
// Coordinates are pixels; window coordinates start at the window's top-left corner.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/cursor.h"

namespace platform {

// A rectangle by its edges; `right` and `bottom` are just outside it.
struct WindowRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct WindowPoint {
    int x = 0;
    int y = 0;
};

// What the primary display shows: its size in pixels and its refresh rate in hertz.
// A rate the system does not know (or reports as 0) is given as 60.
struct DisplayMode {
    int width = 0;
    int height = 0;
    int refreshRate = 60;
};

// The primary display's mode; empty when no display can be reached.
std::optional<DisplayMode> primaryDisplayMode();

// Keeps the connection to the display open while it lives. Otherwise the display
// query and a window each set up a connection of their own; an owner that needs both
// holds one of these around them, so they share one and the window comes up sooner.
// Where no display can be reached it does nothing.
class DisplayConnection {
public:
    DisplayConnection();
    ~DisplayConnection();
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;

private:
    bool open_ = false;
};

enum class MessageKind {
    Timeout,      // the wait's time-out passed without a message
    Paint,        // part of the window must be drawn again: `area`
    PointerMove,  // the pointer moved over the window: `x`, `y`
    PointerDown,  // the left button went down over the window: `x`, `y`
    PointerUp,    // the left button was released: `x`, `y`
    Activated,    // the window became the active window
    Destroyed,    // the user closed the window from the system; it is gone
};

struct WindowMessage {
    MessageKind kind = MessageKind::Timeout;
    int x = 0;  // window coordinates of a pointer message
    int y = 0;
    WindowRect area;  // the part to repaint, for a paint message
};

class Window {
public:
    // Creates and shows a borderless window that cannot be resized, with its frame at
    // `frame` in screen coordinates (parts may lie off the screen). `className` names
    // the kind of window (the class name) and is what `activateInstanceWindow` of
    // instance.h looks for. Empty when the window cannot be created.
    static std::optional<Window> create(const std::wstring& className, const std::wstring& title,
                                        const WindowRect& frame);

    Window(Window&&) noexcept;
    Window& operator=(Window&&) noexcept;
    ~Window();

    // Waits up to `timeoutMs` milliseconds for the next message. Pending input comes
    // first; a paint message is given only when no other message is waiting, and then
    // covers the whole invalid part of the window, which counts as valid again.
    WindowMessage waitMessage(int timeoutMs);

    // Marks a part of the window, or all of it, for repainting. There is no separate
    // erase step: the owner's painting covers the window.
    void invalidate(const WindowRect& rect);
    void invalidateAll();

    // The invalid part of the window, taken at once instead of with a later paint
    // message: it counts as valid from now on, and the next `present` copies it.
    // Empty when nothing is invalid (nor on a minimised window where the system keeps
    // none).
    std::optional<WindowRect> takeInvalidArea();

    // Copies a finished picture to the window: rows of ARGB pixels as a bitmap's
    // `pixelData` gives them (the window is opaque, so alpha plays no part), native-
    // endian 32-bit words, `stride` bytes apart, placed at the window's origin.
    // After a paint message only its area is copied; otherwise the whole window.
    void present(const unsigned char* pixels, int width, int height, int stride);

    // Moves the window with the pointer while the left button stays down, keeping the
    // point `grab` (window coordinates of the press) under the pointer. Returns once
    // the button is released; that release is not delivered as a message.
    void dragByPointer(WindowPoint grab);

    void minimize();
    // Brings the window back from minimised and to the front.
    void restoreAndRaise();
    // Draws the user's attention (task bar, caption) until the window is activated.
    void flashUntilActivated();
    void setCursor(Cursor cursor);

    // The pointer's position in window coordinates, also when it is outside the
    // window; empty when the system cannot tell.
    std::optional<WindowPoint> pointerPosition() const;

    // The window's frame in screen coordinates.
    WindowRect frame() const;

    struct Impl;

private:
    explicit Window(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
