// A bandwidth limit shared by every transfer of a run: a token bucket that any thread
// may draw on. A transfer takes the bytes it has just received and waits as long as
// the bucket tells it, so that all transfers together keep to the limit.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

// The smallest and the largest limit a run accepts. Under a limit, a run keeps no more
// transfers going than each can have STREAM_SHARE_BYTES_PER_S of it
// (transfersWithinRate), so that even the smallest limit never starves a transfer into
// its low-speed rule (LOW_SPEED_BYTES_PER_S, http_transfer.h). The largest keeps the
// arithmetic of waits far from overflowing.
constexpr std::int64_t MIN_RATE_LIMIT = 16 * 1024;
constexpr std::int64_t MAX_RATE_LIMIT = std::int64_t{1024} * 1024 * 1024 * 1024;
// The share of a limit each transfer gets at least: four times the low-speed rule's
// floor, so that the uneven turns of many transfers at the limit stay well above it.
constexpr std::int64_t STREAM_SHARE_BYTES_PER_S = 4 * 1024;
// How long a wait for the limit sleeps at most before it looks whether the run stops.
constexpr std::int64_t RATE_STOP_LOOK_US = 50000;
// How far ahead of the limit the transfers may run after a pause, in microseconds:
// a quarter of a second of the limit's bytes.
constexpr std::int64_t RATE_BURST_US = 250000;

// The bytes a second that `text` names: a whole number, optionally followed by K, M or
// G (either case) for units of 1024, 1024^2 or 1024^3 bytes. None for anything else,
// for 0, and for a rate below MIN_RATE_LIMIT or above MAX_RATE_LIMIT.
std::optional<std::int64_t> parseRateLimit(std::string_view text);

// How many of `wanted` parallel transfers a limit of `bytesPerSecond` keeps going: no
// more than each can have STREAM_SHARE_BYTES_PER_S of it, and at least one.
std::int32_t transfersWithinRate(std::int64_t bytesPerSecond, std::int32_t wanted);

class RateLimit {
public:
    explicit RateLimit(std::int64_t bytesPerSecond);
    RateLimit(const RateLimit&) = delete;
    RateLimit& operator=(const RateLimit&) = delete;

    std::int64_t bytesPerSecond() const { return rate; }

    // Counts `bytes` that arrived at `nowUs` (a steady clock in microseconds) and
    // returns how many microseconds their taker is to wait before going on: 0 while
    // the transfers stay within the limit and its burst. Takers are served in the
    // order they came, each waiting for the bytes of those before it.
    std::int64_t take(std::int64_t bytes, std::int64_t nowUs);

    // Counts `bytes` that arrived now and sleeps as long as `take` tells, or until
    // `stop` is set (may be none). False when the wait ended because of the stop.
    bool pass(std::int64_t bytes, const std::atomic<bool>* stop = nullptr);

private:
    std::mutex mutex;
    const std::int64_t rate;
    // The time at which every byte taken so far has passed at the limit's rate.
    std::int64_t paidUntilUs = 0;
};
