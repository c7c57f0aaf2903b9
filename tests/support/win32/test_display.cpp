#include "tests/support/test_display.h"

#include <windows.h>

namespace {

// Pointer button input as the system's input queue gets it from a device.
void sendButton(DWORD flag) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flag;
    SendInput(1, &input, sizeof input);
}

}  // namespace

// The tests of one display share its pointer, its foreground window and its screen:
// each holds a named mutex that every process of the display sees, so that they run
// one at a time also when ctest starts several at once.
struct TestDisplay::Parts {
    Parts() : mutex(CreateMutexW(nullptr, FALSE, L"TavrinWindowTestsDisplay")) {
        // A holder killed before it let go leaves the mutex abandoned: then it is ours.
        if (mutex != nullptr) {
            WaitForSingleObject(mutex, INFINITE);
        }
    }
    ~Parts() {
        if (mutex != nullptr) {
            ReleaseMutex(mutex);
            CloseHandle(mutex);
        }
    }
    Parts(const Parts&) = delete;
    Parts& operator=(const Parts&) = delete;

    HANDLE mutex;
};

TestDisplay::TestDisplay(WindowManager) : parts_(std::make_unique<Parts>()) {}

TestDisplay::~TestDisplay() = default;

bool TestDisplay::ready() const {
    return parts_->mutex != nullptr;
}

platform::WindowRect TestDisplay::screen() const {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& r = monitor.rcMonitor;
    return {r.left, r.top, r.right, r.bottom};
}

void TestDisplay::movePointer(int x, int y) {
    SetCursorPos(x, y);
}

void TestDisplay::pressButton() {
    sendButton(MOUSEEVENTF_LEFTDOWN);
}

void TestDisplay::releaseButton() {
    sendButton(MOUSEEVENTF_LEFTUP);
}

std::uint32_t TestDisplay::colourAt(int x, int y) const {
    HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
}

std::optional<ShownWindow> TestDisplay::find(const std::wstring& className) const {
    HWND handle = FindWindowW(className.c_str(), nullptr);
    if (handle == nullptr) {
        return std::nullopt;
    }
    ShownWindow shown;
    RECT frame{};
    GetWindowRect(handle, &frame);
    shown.frame = {frame.left, frame.top, frame.right, frame.bottom};
    wchar_t title[256] = {};
    GetWindowTextW(handle, title, 256);
    shown.title = title;
    const LONG style = GetWindowLongW(handle, GWL_STYLE);
    shown.borderless =
        (style & WS_POPUP) != 0 && (style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU)) == 0;
    shown.visible = IsWindowVisible(handle) != FALSE;
    shown.minimized = IsIconic(handle) != FALSE;
    shown.foreground = GetForegroundWindow() == handle;
    return shown;
}

std::optional<bool> TestDisplay::demandsAttention(const std::wstring&) const {
    return std::nullopt;
}

void TestDisplay::minimize(const std::wstring& className) {
    ShowWindow(FindWindowW(className.c_str(), nullptr), SW_MINIMIZE);
}

void TestDisplay::close(const std::wstring& className) {
    PostMessageW(FindWindowW(className.c_str(), nullptr), WM_CLOSE, 0, 0);
}

std::wstring uniqueClassName() {
    static int counter = 0;
    return L"TavrinWindowTest" + std::to_wstring(GetCurrentProcessId()) + L"x" +
           std::to_wstring(++counter);
}
