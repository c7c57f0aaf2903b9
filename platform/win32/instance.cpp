// Windows implementation of the single-instance rule: the marker is a named mutex whose
// existence says that a launcher runs, and the running launcher is found by its
// window class.
#include "platform/instance.h"

#include <windows.h>

namespace platform {

InstanceMarker acquireInstanceMarker(const std::wstring& name) {
    HANDLE other = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name.c_str());
    if (other != nullptr) {
        CloseHandle(other);
        return InstanceMarker::HeldByAnother;
    }
    // Not inheritable, so programs this process starts do not keep the marker alive.
    // The handle stays open until the process ends: the mutex exists while it does.
    HANDLE marker = CreateMutexW(nullptr, FALSE, name.c_str());
    if (marker != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        // Another launcher made it between the two calls.
        CloseHandle(marker);
        return InstanceMarker::HeldByAnother;
    }
    return InstanceMarker::Acquired;
}

InstanceActivation activateInstanceWindow(const std::wstring& className) {
    HWND window = FindWindowW(className.c_str(), nullptr);
    if (window == nullptr) {
        return InstanceActivation::NoWindow;
    }
    // Minimising first makes the restore bring the window to the front also when it
    // was only covered.
    ShowWindow(window, SW_MINIMIZE);
    ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
    return InstanceActivation::Activated;
}

}  // namespace platform
