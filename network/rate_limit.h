// A bandwidth limit shared by every transfer of a run: a token bucket that any thread
// may draw on. A transfer takes the bytes it has just received and waits as long as
// the bucket tells it, so that all transfers together keep to the limit.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

// The smallest limit a run accepts. Each transfer gives up when it stays below
// LOW_SPEED_BYTES_PER_S (http_transfer.h) for a while; at this limit even the largest
// count of parallel transfers (32) still gets twice that each, so the limit alone
// never ends a transfer.
constexpr std::int64_t MIN_RATE_LIMIT = 64 * 1024;
// How far ahead of the limit the transfers may run after a pause, in microseconds:
// a quarter of a second of the limit's bytes.
constexpr std::int64_t RATE_BURST_US = 250000;

// The bytes a second that `text` names: a whole number, optionally followed by K, M or
// G (either case) for units of 1024, 1024^2 or 1024^3 bytes. None for anything else,
// for 0, and for a rate below MIN_RATE_LIMIT.
std::optional<std::int64_t> parseRateLimit(std::string_view text);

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

    // Counts `bytes` that arrived now and sleeps as long as `take` tells.
    void pass(std::int64_t bytes);

private:
    std::mutex mutex;
    const std::int64_t rate;
    // The time at which every byte taken so far has passed at the limit's rate.
    std::int64_t paidUntilUs = 0;
};
