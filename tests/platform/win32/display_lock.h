// The window and instance tests share one display: its pointer, its foreground window
// and its screen. They take this lock, a named mutex every process of the display
// sees, so that they run one at a time also when ctest starts several at once.
#pragma once

#include <windows.h>

class DisplayLock {
public:
    DisplayLock() : mutex_(CreateMutexW(nullptr, FALSE, L"TavrinWindowTestsDisplay")) {
        // A holder killed before it let go leaves the mutex abandoned: then it is ours.
        if (mutex_ != nullptr) {
            WaitForSingleObject(mutex_, INFINITE);
        }
    }
    ~DisplayLock() {
        if (mutex_ != nullptr) {
            ReleaseMutex(mutex_);
            CloseHandle(mutex_);
        }
    }
    DisplayLock(const DisplayLock&) = delete;
    DisplayLock& operator=(const DisplayLock&) = delete;

private:
    HANDLE mutex_;
};
