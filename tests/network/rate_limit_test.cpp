#include "network/rate_limit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::int64_t KIB = 1024;
constexpr std::int64_t MIB = 1024 * 1024;
constexpr std::int64_t SECOND_US = 1000000;

TEST(RateLimitTest, ParsesRatesWithTheirUnits) {
    const struct {
        const char* text;
        std::optional<std::int64_t> rate;
    } cases[] = {
        {"2M", 2 * MIB},
        {"2m", 2 * MIB},
        {"100K", 100 * KIB},
        {"64k", 64 * KIB},
        {"1G", 1024 * MIB},
        {"65536", 64 * KIB},
        {"3000000", 3000000},
        {"16K", 16 * KIB},
        {"1024G", 1024 * 1024 * MIB},
        // Below the smallest limit a transfer can live with.
        {"15K", std::nullopt},
        {"16383", std::nullopt},
        // Above the largest: the arithmetic of the waits would overflow.
        {"1025G", std::nullopt},
        {"8000000000G", std::nullopt},
        {"9223372036854775807", std::nullopt},
        {"0", std::nullopt},
        {"0M", std::nullopt},
        // Not a rate.
        {"", std::nullopt},
        {"M", std::nullopt},
        {"-2M", std::nullopt},
        {"+2M", std::nullopt},
        {"2.5M", std::nullopt},
        {"2MB", std::nullopt},
        {"2 M", std::nullopt},
        {" 2M", std::nullopt},
        {"2T", std::nullopt},
        {"0x100000", std::nullopt},
        // Too large for the count of bytes.
        {"9999999999999999999", std::nullopt},
        {"9000000000000G", std::nullopt},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(parseRateLimit(each.text), each.rate) << "\"" << each.text << "\"";
    }
}

// The clock starts far from 0, as a steady clock does.
constexpr std::int64_t START_US = 5000 * SECOND_US;

TEST(RateLimitTest, LetsABurstThroughThenPacesToTheRate) {
    RateLimit limit(100 * KIB);
    // A quarter of a second of the rate passes without a wait.
    EXPECT_EQ(limit.take(25 * KIB, START_US), 0);
    // Beyond it, the taker waits exactly as long as the bytes take at the rate.
    EXPECT_EQ(limit.take(10 * KIB, START_US), 100000);
    EXPECT_EQ(limit.take(10 * KIB, START_US), 200000);
    // Time that went by pays for bytes taken before it.
    EXPECT_EQ(limit.take(10 * KIB, START_US + 300000), 0);
}

TEST(RateLimitTest, APauseBuysNoMoreThanTheBurst) {
    RateLimit limit(100 * KIB);
    EXPECT_EQ(limit.take(25 * KIB, START_US), 0);
    const std::int64_t later = START_US + 60 * SECOND_US;
    EXPECT_EQ(limit.take(25 * KIB, later), 0);
    EXPECT_EQ(limit.take(10 * KIB, later), 100000);
}

TEST(RateLimitTest, RoundsWaitsUpNeverDown) {
    RateLimit limit(3 * 65536);
    EXPECT_EQ(limit.take(49152, START_US), 0);
    // One byte costs 5.08 microseconds at this rate: the wait is 6.
    EXPECT_EQ(limit.take(1, START_US), 6);
}

// Takers that draw on one bucket and each sleep as long as it says, in turns as the
// worker threads of a run would: the bytes that have passed by any moment never run
// ahead of the rate by more than the burst, and the rate is reached.
TEST(RateLimitTest, SharedTakersTogetherKeepToTheRate) {
    constexpr std::int64_t RATE = 2 * MIB;
    constexpr std::int64_t CHUNK = 16 * KIB;
    constexpr int TAKERS = 8;
    RateLimit limit(RATE);
    std::vector<std::int64_t> readyAt(TAKERS, START_US);
    std::int64_t passed = 0;
    std::int64_t now = START_US;
    while (now < START_US + 20 * SECOND_US) {
        // The taker whose wait ends first goes next, with its next chunk.
        const auto next = std::min_element(readyAt.begin(), readyAt.end());
        now = *next;
        *next = now + limit.take(CHUNK, now);
        passed += CHUNK;
        const std::int64_t allowed = RATE * (now - START_US + RATE_BURST_US) / SECOND_US;
        ASSERT_LE(passed - CHUNK * TAKERS, allowed) << "at " << now - START_US << " us";
    }
    const std::int64_t elapsed = now - START_US;
    EXPECT_GE(passed, RATE * elapsed / SECOND_US);
}

TEST(RateLimitTest, KeepsNoMoreTransfersThanTheLimitFeedsWell) {
    const struct {
        std::int64_t rate;
        std::int32_t wanted;
        std::int32_t kept;
    } cases[] = {
        {16 * KIB, 128, 4}, {64 * KIB, 128, 16},    {64 * KIB, 8, 8},         {1 * MIB, 128, 128},
        {1 * MIB, 1, 1},    {MIN_RATE_LIMIT, 0, 1}, {MAX_RATE_LIMIT, 32, 32},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(transfersWithinRate(each.rate, each.wanted), each.kept)
            << each.rate << " for " << each.wanted;
    }
}

TEST(RateLimitTest, TheLargestRateWaitsWithoutOverflow) {
    RateLimit limit(MAX_RATE_LIMIT);
    EXPECT_EQ(limit.take(256 * KIB, START_US), 0);
    EXPECT_GE(limit.take(std::int64_t{1} << 40, START_US), 0);
}

TEST(RateLimitTest, AStopCutsAWaitShort) {
    RateLimit limit(MIN_RATE_LIMIT);
    std::atomic<bool> stop{false};
    EXPECT_TRUE(limit.pass(4 * KIB, &stop));  // within the burst
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.store(true);
    });
    // Ten seconds of the limit's bytes: only the stop ends the wait soon.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(limit.pass(160 * KIB, &stop));
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

TEST(RateLimitTest, WaitsInRealTimeAsTold) {
    RateLimit limit(64 * KIB);
    limit.pass(16 * KIB);  // within the burst
    const auto before = std::chrono::steady_clock::now();
    limit.pass(16 * KIB);
    // A lower bound only: a loaded machine may sleep longer, never shorter.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(240));
}

}  // namespace
