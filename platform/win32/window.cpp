// Windows implementation of the window: a registered class, a popup window with a
// region, and a wait on GetMessageW with a one-shot thread timer. The window procedure
// turns the system's messages into the layer's messages in a small queue that the
// wait hands out; the system itself decides when a paint is due (only when no other
// message waits) and which part is invalid.
#include "platform/window.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <deque>

#include "platform/win32/entry_state.h"

namespace platform {

namespace {

// Rates of 0 and 1 stand for the hardware's default, which the system does not tell.
constexpr DWORD HARDWARE_DEFAULT_RATE = 1;
constexpr int DEFAULT_REFRESH_RATE = 60;

bool isEmpty(const WindowRect& rect) {
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

WindowRect intersect(const WindowRect& a, const WindowRect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

WindowRect fromRect(const RECT& rect) {
    return {rect.left, rect.top, rect.right, rect.bottom};
}

WindowMessage messageOf(MessageKind kind, int x = 0, int y = 0) {
    WindowMessage message;
    message.kind = kind;
    message.x = x;
    message.y = y;
    return message;
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void registerClass(HINSTANCE instance, const std::wstring& className) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = className.c_str();
    // A second window of the class in the same process finds it registered already.
    RegisterClassExW(&windowClass);
}

}  // namespace

std::optional<DisplayMode> primaryDisplayMode() {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    int rate = DEFAULT_REFRESH_RATE;
    if (EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode) &&
        mode.dmDisplayFrequency > HARDWARE_DEFAULT_RATE) {
        rate = static_cast<int>(mode.dmDisplayFrequency);
    }
    return DisplayMode{width, height, rate};
}

// The system keeps the connection to the display for the process; there is nothing to
// hold open.
DisplayConnection::DisplayConnection() = default;
DisplayConnection::~DisplayConnection() = default;

struct Window::Impl {
    HWND window = nullptr;
    HCURSOR cursor = LoadCursorW(nullptr, IDC_ARROW);
    bool destroyed = false;
    // Messages the window procedure made that the wait has not handed out yet.
    std::deque<WindowMessage> pending;
    // The area of the paint message handed out last, until the next wait.
    std::optional<WindowRect> paintArea;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        if (window == nullptr || destroyed) {
            return;
        }
        // Detached first, so that going away is not taken for the user closing it.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }

    WindowRect clientRect() const {
        RECT rect{};
        GetClientRect(window, &rect);
        return fromRect(rect);
    }

    WindowRect frame() const {
        RECT rect{};
        GetWindowRect(window, &rect);
        return fromRect(rect);
    }

    // Where the message being handled happened, in window coordinates: the screen
    // position of the last message taken from the queue, less the window's corner.
    void queuePointer(MessageKind kind) {
        const DWORD position = GetMessagePos();
        const WindowRect corner = frame();
        pending.push_back(messageOf(kind, static_cast<short>(LOWORD(position)) - corner.left,
                                    static_cast<short>(HIWORD(position)) - corner.top));
    }

    void paint() {
        PAINTSTRUCT paint{};
        BeginPaint(window, &paint);
        const WindowRect area = fromRect(paint.rcPaint);
        EndPaint(window, &paint);
        if (!isEmpty(area)) {
            WindowMessage message = messageOf(MessageKind::Paint);
            message.area = area;
            pending.push_back(message);
        }
    }

    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
            case WM_PAINT:
                paint();
                return 0;
            case WM_ERASEBKGND:
                // The owner's picture covers the window: no flicker to the class brush.
                return 1;
            case WM_SETCURSOR:
                if (LOWORD(lParam) != HTCLIENT) {
                    break;
                }
                SetCursor(cursor);
                return TRUE;
            case WM_MOUSEMOVE:
                queuePointer(MessageKind::PointerMove);
                return 0;
            case WM_LBUTTONDOWN:
                queuePointer(MessageKind::PointerDown);
                return 0;
            case WM_LBUTTONUP:
                queuePointer(MessageKind::PointerUp);
                return 0;
            case WM_ACTIVATE:
                if (LOWORD(wParam) != WA_INACTIVE) {
                    pending.push_back(messageOf(MessageKind::Activated));
                }
                break;
            case WM_DESTROY:
                destroyed = true;
                pending.push_back(messageOf(MessageKind::Destroyed));
                PostQuitMessage(0);
                return 0;
            default:
                break;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
};

namespace {

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* owner = reinterpret_cast<Window::Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // The messages of the window's creation come before the owner is known.
    if (owner == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return owner->handle(message, wParam, lParam);
}

}  // namespace

std::optional<Window> Window::create(const std::wstring& className, const std::wstring& title,
                                     const WindowRect& frame) {
    if (isEmpty(frame)) {
        return std::nullopt;
    }
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    registerClass(instance, className);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    HWND created =
        CreateWindowExW(0, className.c_str(), title.c_str(), WS_POPUP | WS_MINIMIZEBOX, frame.left,
                        frame.top, width, height, nullptr, nullptr, instance, nullptr);
    if (created == nullptr) {
        return std::nullopt;
    }
    auto impl = std::make_unique<Impl>();
    impl->window = created;
    SetWindowLongPtrW(created, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl.get()));
    // The system owns the region from here on.
    SetWindowRgn(created, CreateRectRgn(0, 0, width, height), TRUE);
    ShowWindow(created, win32::startupShowCommand());
    UpdateWindow(created);
    return Window(std::move(impl));
}

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::Window(Window&&) noexcept = default;
Window& Window::operator=(Window&&) noexcept = default;
Window::~Window() = default;

WindowMessage Window::waitMessage(int timeoutMs) {
    impl_->paintArea.reset();
    while (impl_->pending.empty()) {
        // Each message starts the time-out anew; the system picks the timer's id.
        const UINT_PTR timer =
            SetTimer(nullptr, 0, static_cast<UINT>(std::max(timeoutMs, 0)), nullptr);
        MSG message{};
        const BOOL result = GetMessageW(&message, nullptr, 0, 0);
        KillTimer(nullptr, timer);
        if (result == 0) {
            // WM_QUIT follows the window's end, which was handed out already.
            return messageOf(MessageKind::Timeout);
        }
        if (result == -1) {
            continue;
        }
        if (message.message == WM_TIMER && message.hwnd == nullptr && message.wParam == timer) {
            if (impl_->pending.empty()) {
                return messageOf(MessageKind::Timeout);
            }
            break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    const WindowMessage next = impl_->pending.front();
    impl_->pending.pop_front();
    if (next.kind == MessageKind::Paint) {
        impl_->paintArea = next.area;
    }
    return next;
}

void Window::invalidate(const WindowRect& rect) {
    if (impl_->destroyed || isEmpty(rect)) {
        return;
    }
    const RECT area{rect.left, rect.top, rect.right, rect.bottom};
    InvalidateRect(impl_->window, &area, FALSE);
}

std::optional<WindowRect> Window::takeInvalidArea() {
    RECT area{};
    if (impl_->destroyed || !GetUpdateRect(impl_->window, &area, FALSE)) {
        return std::nullopt;
    }
    ValidateRect(impl_->window, &area);
    impl_->paintArea = fromRect(area);
    return impl_->paintArea;
}

void Window::invalidateAll() {
    if (!impl_->destroyed) {
        InvalidateRect(impl_->window, nullptr, FALSE);
    }
}

void Window::present(const unsigned char* pixels, int width, int height, int stride) {
    if (impl_->destroyed || pixels == nullptr || stride < width * 4) {
        return;
    }
    const WindowRect client = impl_->clientRect();
    const WindowRect area =
        intersect(impl_->paintArea.value_or(client), intersect(client, {0, 0, width, height}));
    if (isEmpty(area)) {
        return;
    }
    // The rows of the area alone, as a top-down picture as wide as the stride.
    const int rows = area.bottom - area.top;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = stride / 4;
    info.bmiHeader.biHeight = -rows;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    const unsigned char* firstRow = pixels + static_cast<std::size_t>(area.top) * stride;
    HDC device = GetDC(impl_->window);
    SetDIBitsToDevice(device, area.left, area.top, area.right - area.left, rows, area.left, 0, 0,
                      rows, firstRow, &info, DIB_RGB_COLORS);
    ReleaseDC(impl_->window, device);
}

void Window::dragByPointer(WindowPoint) {
    if (impl_->destroyed) {
        return;
    }
    // The system moves the window with the pointer, keeping the grabbed point under
    // it, and returns when the button is released; it takes that release itself.
    const std::size_t before = impl_->pending.size();
    const DWORD position = GetMessagePos();
    SendMessageW(impl_->window, WM_NCLBUTTONDOWN, HTCAPTION, static_cast<LPARAM>(position));
    // A move left to a window manager can end by handing the window a release during
    // the call (Wine does so); it belongs to the drag.
    auto& pending = impl_->pending;
    pending.erase(
        std::remove_if(
            pending.begin() + static_cast<std::ptrdiff_t>(before), pending.end(),
            [](const WindowMessage& message) { return message.kind == MessageKind::PointerUp; }),
        pending.end());
}

void Window::minimize() {
    ShowWindow(impl_->window, SW_MINIMIZE);
}

void Window::restoreAndRaise() {
    ShowWindow(impl_->window, SW_RESTORE);
    SetForegroundWindow(impl_->window);
}

void Window::flashUntilActivated() {
    FLASHWINFO flash{};
    flash.cbSize = sizeof flash;
    flash.hwnd = impl_->window;
    flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
    FlashWindowEx(&flash);
}

void Window::setCursor(Cursor cursor) {
    impl_->cursor = LoadCursorW(nullptr, cursor == Cursor::Hand ? IDC_HAND : IDC_ARROW);
    SetCursor(impl_->cursor);
}

std::optional<WindowPoint> Window::pointerPosition() const {
    POINT pointer{};
    if (!GetCursorPos(&pointer)) {
        return std::nullopt;
    }
    const WindowRect corner = impl_->frame();
    return WindowPoint{pointer.x - corner.left, pointer.y - corner.top};
}

WindowRect Window::frame() const {
    return impl_->frame();
}

}  // namespace platform
