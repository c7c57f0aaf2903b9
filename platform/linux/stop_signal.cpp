#include "platform/stop_signal.h"

#include <signal.h>

#include <atomic>

namespace {

// Lock-free, so the handler may set it.
std::atomic<bool> signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void recordStop(int) {
    signalled.store(true);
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

}  // namespace platform
