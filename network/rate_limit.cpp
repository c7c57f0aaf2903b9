#include "network/rate_limit.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>
#include <thread>

namespace {

constexpr std::int64_t MICROSECONDS_PER_SECOND = 1000000;

std::int64_t unitOf(char suffix) {
    switch (suffix) {
        case 'k':
        case 'K':
            return 1024;
        case 'm':
        case 'M':
            return 1024 * 1024;
        case 'g':
        case 'G':
            return 1024 * 1024 * 1024;
        default:
            return 0;
    }
}

std::int64_t steadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::optional<std::int64_t> parseRateLimit(std::string_view text) {
    std::int64_t unit = 1;
    if (!text.empty() && unitOf(text.back()) != 0) {
        unit = unitOf(text.back());
        text.remove_suffix(1);
    }
    std::int64_t count = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, count);
    if (text.empty() || error != std::errc() || stop != end || count <= 0 ||
        count > std::numeric_limits<std::int64_t>::max() / unit) {
        return std::nullopt;
    }
    if (count * unit < MIN_RATE_LIMIT || count * unit > MAX_RATE_LIMIT) {
        return std::nullopt;
    }
    return count * unit;
}

std::int32_t transfersWithinRate(std::int64_t bytesPerSecond, std::int32_t wanted) {
    const std::int64_t fitting = bytesPerSecond / STREAM_SHARE_BYTES_PER_S;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(fitting, 1, std::max(wanted, 1)));
}

RateLimit::RateLimit(std::int64_t bytesPerSecond)
    : rate(std::clamp<std::int64_t>(bytesPerSecond, 1, MAX_RATE_LIMIT)) {}

std::int64_t RateLimit::take(std::int64_t bytes, std::int64_t nowUs) {
    // Rounded up, so that rounding never lets the transfers run faster than the limit.
    const std::int64_t costUs = (bytes * MICROSECONDS_PER_SECOND + rate - 1) / rate;
    const std::lock_guard lock(mutex);
    // Time left unused is not saved up: after a pause the transfers may run ahead by
    // the burst only.
    paidUntilUs = std::max(paidUntilUs, nowUs) + costUs;
    return std::max<std::int64_t>(0, paidUntilUs - RATE_BURST_US - nowUs);
}

bool RateLimit::pass(std::int64_t bytes, const std::atomic<bool>* stop) {
    const std::int64_t nowUs = steadyMicroseconds();
    const std::int64_t untilUs = nowUs + take(bytes, nowUs);
    // The wait is cut into short sleeps, so that a stop is never held up by a low limit.
    for (;;) {
        if (stop != nullptr && stop->load()) {
            return false;
        }
        const std::int64_t leftUs = untilUs - steadyMicroseconds();
        if (leftUs <= 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(std::min(leftUs, RATE_STOP_LOOK_US)));
    }
}
