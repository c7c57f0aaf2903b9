// Linux implementation of the window on SDL2. The layer keeps the invalid part of the
// window itself and hands out a paint message when no input is waiting, as the
// system does on Windows. Dragging moves the window by hand, since the hit-test way
// needs a window manager.
#include "platform/window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <deque>

#include "platform/linux/activation.h"
#include "platform/linux/window_x11.h"
#include "platform/system.h"

namespace platform {

namespace {

// How often a drag looks at the button when no event comes, to end a drag whose
// release it never saw.
constexpr int DRAG_POLL_MS = 100;
constexpr int DEFAULT_REFRESH_RATE = 60;
constexpr int VIDEO_START_ATTEMPTS = 3;
constexpr int VIDEO_RETRY_MS = 50;

// Starts SDL's video part (counted by SDL, so each start needs one stop) with the
// behaviour of a normal desktop program: signals keep their default effect, the
// screen saver stays allowed, a click that activates the window also counts, and
// pictures go to the window by plain copies (no accelerated renderer, which would
// also make the window anew).
bool startVideo() {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // Only real displays: a window drawn off screen would leave the user with none.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    // An X server whose last client has just left resets itself and refuses
    // connections for a moment: the display query before the window can be that client.
    for (int attempt = 1; attempt <= VIDEO_START_ATTEMPTS; ++attempt) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            return true;
        }
        if (attempt < VIDEO_START_ATTEMPTS) {
            SDL_Delay(VIDEO_RETRY_MS);
        }
    }
    return false;
}

void stopVideo() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The event type that carries activation requests from the listener's thread.
Uint32 activationEventType() {
    static const Uint32 type = SDL_RegisterEvents(1);
    return type;
}

bool isEmpty(const WindowRect& rect) {
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

WindowRect unite(const WindowRect& a, const WindowRect& b) {
    if (isEmpty(a)) {
        return b;
    }
    if (isEmpty(b)) {
        return a;
    }
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

WindowRect intersect(const WindowRect& a, const WindowRect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

WindowMessage messageOf(MessageKind kind, int x = 0, int y = 0) {
    WindowMessage message;
    message.kind = kind;
    message.x = x;
    message.y = y;
    return message;
}

}  // namespace

std::optional<DisplayMode> primaryDisplayMode() {
    if (!startVideo()) {
        return std::nullopt;
    }
    SDL_DisplayMode mode{};
    std::optional<DisplayMode> result;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        result = DisplayMode{mode.w, mode.h,
                             mode.refresh_rate > 0 ? mode.refresh_rate : DEFAULT_REFRESH_RATE};
    }
    stopVideo();
    return result;
}

DisplayConnection::DisplayConnection() : open_(startVideo()) {}

DisplayConnection::~DisplayConnection() {
    if (open_) {
        stopVideo();
    }
}

struct Window::Impl {
    SDL_Window* window = nullptr;
    Uint32 windowId = 0;
    SDL_Cursor* arrow = nullptr;
    SDL_Cursor* hand = nullptr;
    bool destroyed = false;
    WindowRect invalid;
    std::optional<WindowRect> paintArea;
    // Events taken from the queue during a drag that still have to be delivered.
    std::deque<SDL_Event> deferred;
    std::unique_ptr<ActivationListener> listener;

    Impl(SDL_Window* created) : window(created), windowId(SDL_GetWindowID(created)) {
        arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
        hand = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        listener.reset();
        SDL_FreeCursor(arrow);
        SDL_FreeCursor(hand);
        SDL_DestroyWindow(window);
        stopVideo();
    }

    // The window system keeps sending a window the pointer's moves and release after a
    // press in it (an implicit grab); the window takes only what happens over it, so a
    // press inside and a release outside is no click, as where no window captures the
    // pointer.
    bool isInside(int x, int y) const {
        const WindowRect client = clientRect();
        return x >= client.left && x < client.right && y >= client.top && y < client.bottom;
    }

    WindowRect clientRect() const {
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(window, &width, &height);
        return {0, 0, width, height};
    }

    void listenForActivation(const std::wstring& className) {
        const Uint32 id = windowId;
        listener = std::make_unique<ActivationListener>(className, [id] {
            SDL_Event event{};
            event.type = activationEventType();
            event.user.windowID = id;
            SDL_PushEvent(&event);
        });
    }

    // The next event already taken from the display, without reading the display
    // connection again.
    bool nextQueuedEvent(SDL_Event& event) {
        if (deferred.empty()) {
            return SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1;
        }
        event = deferred.front();
        deferred.pop_front();
        return true;
    }

    // The message of the first queued event that makes one, if any.
    std::optional<WindowMessage> nextQueuedMessage() {
        SDL_Event event;
        while (nextQueuedEvent(event)) {
            if (std::optional<WindowMessage> message = translate(event)) {
                return message;
            }
        }
        return std::nullopt;
    }

    // The message an event makes for the owner, if any; events about other windows
    // and the window-system bookkeeping are handled here.
    std::optional<WindowMessage> translate(const SDL_Event& event) {
        if (destroyed) {
            return std::nullopt;
        }
        switch (event.type) {
            case SDL_MOUSEMOTION:
                if (event.motion.windowID == windowId && isInside(event.motion.x, event.motion.y)) {
                    return messageOf(MessageKind::PointerMove, event.motion.x, event.motion.y);
                }
                return std::nullopt;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (event.button.windowID != windowId || event.button.button != SDL_BUTTON_LEFT ||
                    !isInside(event.button.x, event.button.y)) {
                    return std::nullopt;
                }
                return messageOf(event.type == SDL_MOUSEBUTTONDOWN ? MessageKind::PointerDown
                                                                   : MessageKind::PointerUp,
                                 event.button.x, event.button.y);
            case SDL_WINDOWEVENT:
                return event.window.windowID == windowId ? translateWindowEvent(event.window)
                                                         : std::nullopt;
            default:
                if (event.type == activationEventType() && event.user.windowID == windowId) {
                    restoreAndRaise();
                }
                return std::nullopt;
        }
    }

    std::optional<WindowMessage> translateWindowEvent(const SDL_WindowEvent& event) {
        switch (event.event) {
            case SDL_WINDOWEVENT_EXPOSED:
                invalid = clientRect();
                return std::nullopt;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                return messageOf(MessageKind::Activated);
            case SDL_WINDOWEVENT_CLOSE:
                // Closed from the system (task bar, window menu): the window goes away.
                destroyed = true;
                SDL_HideWindow(window);
                return messageOf(MessageKind::Destroyed);
            default:
                return std::nullopt;
        }
    }

    void restoreAndRaise() {
        SDL_RestoreWindow(window);
        SDL_RaiseWindow(window);
    }

    // Moves the window so that `grab` is under the pointer now.
    void followPointer(WindowPoint grab) {
        std::optional<PointerReading> pointer = readPointer(window);
        if (pointer) {
            SDL_SetWindowPosition(window, pointer->screenX - grab.x, pointer->screenY - grab.y);
            return;
        }
        int x = 0;
        int y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        SDL_SetWindowPosition(window, x - grab.x, y - grab.y);
    }
};

std::optional<Window> Window::create(const std::wstring& className, const std::wstring& title,
                                     const WindowRect& frame) {
    if (isEmpty(frame) || !startVideo()) {
        return std::nullopt;
    }
    SDL_Window* created =
        SDL_CreateWindow(toUtf8(title).c_str(), frame.left, frame.top, frame.right - frame.left,
                         frame.bottom - frame.top, SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
    if (created == nullptr) {
        stopVideo();
        return std::nullopt;
    }
    auto impl = std::make_unique<Impl>(created);
    // The window's surface is made now, before the class is set, in case making it
    // replaces the system's window.
    SDL_GetWindowSurface(created);
    setWindowClass(created, toUtf8(className));
    impl->listenForActivation(className);
    SDL_SetCursor(impl->arrow);
    SDL_ShowWindow(created);
    impl->invalid = impl->clientRect();
    return Window(std::move(impl));
}

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::Window(Window&&) noexcept = default;
Window& Window::operator=(Window&&) noexcept = default;
Window::~Window() = default;

WindowMessage Window::waitMessage(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    impl_->paintArea.reset();
    while (true) {
        if (std::optional<WindowMessage> message = impl_->nextQueuedMessage()) {
            return *message;
        }
        // A paint waits for the input that has arrived meanwhile. Only then is the
        // display read here: the wait below reads it anyway, and reading it twice a
        // frame would double what an idle window costs.
        if (!isEmpty(impl_->invalid)) {
            SDL_PumpEvents();
            if (std::optional<WindowMessage> message = impl_->nextQueuedMessage()) {
                return *message;
            }
        }
        if (std::optional<WindowRect> invalid = takeInvalidArea()) {
            WindowMessage paint = messageOf(MessageKind::Paint);
            paint.area = *invalid;
            return paint;
        }
        // A zero result means a time-out or an error alike; the deadline decides. A
        // wait of zero still reads the display once.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, static_cast<int>(std::max<decltype(left)>(left, 0))) ==
            1) {
            impl_->deferred.push_front(event);
        } else if (Clock::now() >= deadline) {
            return messageOf(MessageKind::Timeout);
        }
    }
}

void Window::invalidate(const WindowRect& rect) {
    impl_->invalid = unite(impl_->invalid, rect);
}

std::optional<WindowRect> Window::takeInvalidArea() {
    const WindowRect invalid = intersect(impl_->invalid, impl_->clientRect());
    impl_->invalid = {};
    if (impl_->destroyed || isEmpty(invalid)) {
        return std::nullopt;
    }
    impl_->paintArea = invalid;
    return invalid;
}

void Window::invalidateAll() {
    impl_->invalid = impl_->clientRect();
}

void Window::present(const unsigned char* pixels, int width, int height, int stride) {
    SDL_Surface* target = impl_->destroyed ? nullptr : SDL_GetWindowSurface(impl_->window);
    if (target == nullptr || pixels == nullptr) {
        return;
    }
    WindowRect area = intersect(impl_->paintArea.value_or(impl_->clientRect()),
                                intersect(impl_->clientRect(), {0, 0, width, height}));
    if (isEmpty(area)) {
        return;
    }
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<unsigned char*>(pixels), width, height, 32, stride, SDL_PIXELFORMAT_ARGB8888);
    if (source == nullptr) {
        return;
    }
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    SDL_Rect from{area.left, area.top, area.right - area.left, area.bottom - area.top};
    SDL_Rect to = from;
    SDL_BlitSurface(source, &from, target, &to);
    SDL_FreeSurface(source);
    SDL_UpdateWindowSurfaceRects(impl_->window, &from, 1);
}

void Window::dragByPointer(WindowPoint grab) {
    while (!impl_->destroyed) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, DRAG_POLL_MS) != 1) {
            // SDL drops a motion whose window position equals the last one it reported,
            // which is what a pointer step the size of the window's last step gives: the
            // pointer is followed while it rests as well, and to where it was released
            // when the release came after the wait.
            impl_->followPointer(grab);
            std::optional<PointerReading> pointer = readPointer(impl_->window);
            if (pointer && !pointer->leftDown) {
                return;
            }
            continue;
        }
        if (event.type == SDL_MOUSEMOTION) {
            // Only where the pointer is now matters; older positions are dropped.
            SDL_FlushEvent(SDL_MOUSEMOTION);
            impl_->followPointer(grab);
        } else if (event.type == SDL_MOUSEBUTTONUP && event.button.button == SDL_BUTTON_LEFT) {
            // The last motion may have been dropped (see above).
            impl_->followPointer(grab);
            return;
        } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            // Keep showing the last picture while the window moves.
            SDL_UpdateWindowSurface(impl_->window);
            impl_->deferred.push_back(event);
        } else {
            impl_->deferred.push_back(event);
        }
    }
}

void Window::minimize() {
    SDL_MinimizeWindow(impl_->window);
}

void Window::restoreAndRaise() {
    impl_->restoreAndRaise();
}

void Window::flashUntilActivated() {
    SDL_FlashWindow(impl_->window, SDL_FLASH_UNTIL_FOCUSED);
}

void Window::setCursor(Cursor cursor) {
    SDL_SetCursor(cursor == Cursor::Hand ? impl_->hand : impl_->arrow);
}

std::optional<WindowPoint> Window::pointerPosition() const {
    if (std::optional<PointerReading> pointer = readPointer(impl_->window)) {
        return WindowPoint{pointer->windowX, pointer->windowY};
    }
    int x = 0;
    int y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    WindowRect frame = this->frame();
    return WindowPoint{x - frame.left, y - frame.top};
}

WindowRect Window::frame() const {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    SDL_GetWindowPosition(impl_->window, &x, &y);
    SDL_GetWindowSize(impl_->window, &width, &height);
    return {x, y, x + width, y + height};
}

}  // namespace platform
