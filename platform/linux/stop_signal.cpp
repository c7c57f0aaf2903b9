#include "platform/stop_signal.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {

// Lock-free, so the handler may set it.
std::atomic<bool> signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The first request is recorded; a second ends the process at once (_exit is safe in
// a signal handler).
extern "C" void recordStop(int) {
    if (signalled.exchange(true)) {
        _exit(platform::SECOND_STOP_EXIT_STATUS);
    }
}

}  // namespace

namespace platform {

void watchStopSignals() {
    struct sigaction action {};
    action.sa_handler = recordStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool stopSignalled() {
    return signalled.load();
}

// The process ends only when the program returns: nothing waits for this.
void stopCompleted() {}

}  // namespace platform
