/*
 * Polls a condition against a steady-clock deadline, testing it before the clock, so it is tried
 * at least once even with a limit of zero.
 */
#include "tests/support/wait_until.h"

#include <thread>

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
               const std::function<void()>& between) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        // A given `between` replaces the sleep and so sets the pace of the polling.
        if (between) {
            between();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return true;
}
