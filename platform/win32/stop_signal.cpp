#include "platform/stop_signal.h"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<bool> signalled{false};

// The console runs this on a thread of its own; the close, log-off and shut-down
// events are recorded too, and the process is given its chance to stop.
BOOL WINAPI recordStop(DWORD) {
    signalled.store(true);
    return TRUE;
}

}  // namespace

namespace platform {

void watchStopSignals() {
    SetConsoleCtrlHandler(recordStop, TRUE);
}

bool stopSignalled() {
    return signalled.load();
}

}  // namespace platform
