/*
 * Reads the steady clock in whole milliseconds, counted from its own epoch.
 */
#include "network/transfer_clock.h"

#include <chrono>

std::int64_t transferClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
