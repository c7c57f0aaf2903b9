#include "platform/stop_signal.h"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<bool> signalled{false};
// Set by stopCompleted; made before the handler is installed.
HANDLE completed = nullptr;

// Whether the system ends the process as soon as the handler returns.
bool endsOnReturn(DWORD event) {
    return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

// The console runs this on a thread of its own. The first request is recorded; a
// second Ctrl+C ends the process at once. After a close, log-off or shut-down the
// system ends the process when this returns, so it first waits (within the system's
// grace) for the program to have stopped cleanly.
BOOL WINAPI recordStop(DWORD event) {
    const bool again = signalled.exchange(true);
    if (endsOnReturn(event)) {
        if (completed != nullptr) {
            WaitForSingleObject(completed, platform::STOP_GRACE_MS);
        }
        return TRUE;
    }
    if (again) {
        TerminateProcess(GetCurrentProcess(), platform::SECOND_STOP_EXIT_STATUS);
    }
    return TRUE;
}

}  // namespace

namespace platform {

void watchStopSignals() {
    if (completed == nullptr) {
        completed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    SetConsoleCtrlHandler(recordStop, TRUE);
}

bool stopSignalled() {
    return signalled.load();
}

void stopCompleted() {
    if (completed != nullptr) {
        SetEvent(completed);
    }
}

}  // namespace platform
