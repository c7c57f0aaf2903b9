#include "update/servers/retry_policy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "update/status/run_log.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(RetryPolicyTest, OnlyFailuresAnotherTryMayCureAreTransient) {
    struct Case {
        const char* name;
        TransferOutcome outcome;
        std::int32_t status;
        bool transient;
    };
    const Case cases[] = {
        {"no answer: refused, reset or timed out", TransferOutcome::Failed, 0, true},
        {"a body cut short or stalled", TransferOutcome::Failed, 200, true},
        {"a continued body cut short", TransferOutcome::Failed, 206, true},
        {"server error", TransferOutcome::Failed, 500, true},
        {"service unavailable", TransferOutcome::Failed, 503, true},
        {"too many requests", TransferOutcome::Failed, 429, true},
        {"request timeout", TransferOutcome::Failed, 408, true},
        {"not found", TransferOutcome::Failed, 404, false},
        {"forbidden", TransferOutcome::Failed, 403, false},
        {"gone", TransferOutcome::Failed, 410, false},
        {"bad request", TransferOutcome::Failed, 400, false},
        {"too many redirects", TransferOutcome::Failed, 302, false},
        {"longer than allowed", TransferOutcome::TooLarge, 200, false},
        {"disk full", TransferOutcome::WriteFailed, 200, false},
        {"target not writable", TransferOutcome::TargetNotWritable, 0, false},
        {"range not honoured", TransferOutcome::RangeIgnored, 200, false},
        {"stopped", TransferOutcome::Stopped, 200, false},
        {"completed", TransferOutcome::Completed, 200, false},
    };
    for (const Case& c : cases) {
        TransferResult result{c.outcome};
        result.httpStatus = c.status;
        EXPECT_EQ(isTransient(result), c.transient) << c.name;
    }
}

// Players whose transfers failed at the same moment must not all come back at the same
// moment: schedules made together draw their waits apart.
TEST(RetryPolicyTest, SchedulesMadeTogetherWaitDifferently) {
    TransferLimits limits;
    limits.retryFirstWaitMs = 1000000;
    limits.retryLongestWaitMs = 1000000;
    RunLog log;
    std::vector<std::int64_t> waits;
    for (int index = 0; index < 8; ++index) {
        RetrySchedule schedule(limits, log, "a file");
        waits.push_back(schedule.nextWaitMs(TransferResult{}));
    }
    for (const std::int64_t wait : waits) {
        EXPECT_GE(wait, 500000);
        EXPECT_LE(wait, 1000000);
    }
    std::sort(waits.begin(), waits.end());
    EXPECT_NE(std::unique(waits.begin(), waits.end()), waits.begin() + 1) << "all alike";
}

TEST(RetryPolicyTest, WhileAnotherServerIsLeftAFailureOrACrawlMovesOn) {
    TransferLimits limits;
    struct Case {
        const char* name;
        OtherServers others;
        bool rateLimited;
        std::int32_t tries;
        std::int64_t floor;
        std::int64_t window;
    };
    const Case cases[] = {
        {"the last server gets every try and the usual rule", OtherServers::None, false, MAX_TRIES,
         LOW_SPEED_BYTES_PER_S, LOW_SPEED_WINDOW_S},
        {"with another left, one try and the floor rate", OtherServers::Left, false, 1,
         MIRROR_FLOOR_BYTES_PER_S, MIRROR_FLOOR_WINDOW_S},
        {"a rate the player limited is no crawl", OtherServers::Left, true, 1,
         LOW_SPEED_BYTES_PER_S, LOW_SPEED_WINDOW_S},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        limits.rateLimit = c.rateLimited ? std::make_shared<RateLimit>(1024) : nullptr;
        const TransferLimits chosen = triesFor(limits, c.others);
        EXPECT_EQ(chosen.maxTries, c.tries);
        EXPECT_EQ(chosen.lowSpeedBytesPerS, c.floor);
        EXPECT_EQ(chosen.lowSpeedWindowS, c.window);
    }
}

constexpr const char* MANIFEST = "/patch/latest.txt";

std::size_t requestsFor(const TestHttpServer& server, const std::string& path) {
    std::size_t count = 0;
    for (const std::string& seen : server.requests()) {
        count += seen == path ? 1 : 0;
    }
    return count;
}

class TextRetryTest : public ::testing::Test {
protected:
    void SetUp() override {
        HttpTransfer::initialise();
        served.write("patch/latest.txt", "the manifest");
        limits.retryFirstWaitMs = 1;
        limits.retryLongestWaitMs = 4;
    }

    TransferResult fetch(const TestHttpServer& server, std::string& body) {
        return downloadTextWithRetries(server.url(MANIFEST), body, textLimits(1 << 20), nullptr,
                                       limits, log);
    }

    TempDir served;
    TempDir logs;
    TransferLimits limits;
    RunLog log;
};

TEST_F(TextRetryTest, TransientFailuresAreTriedAgainAndOthersNot) {
    struct Case {
        const char* name;
        HttpBehaviour behaviour;
        std::size_t badAnswers;
        std::size_t tries;
        bool fetched;
    };
    const Case cases[] = {
        {"two hang-ups, then the text", HttpBehaviour::hangUp(), 2, 3, true},
        {"two cut bodies, then the text", HttpBehaviour::closeMidBody("the manifest", 5), 2, 3,
         true},
        {"a 500, then the text", HttpBehaviour::respond(500, "oops"), 1, 2, true},
        {"a 429, then the text", HttpBehaviour::respond(429, "slow down"), 1, 2, true},
        {"always 502: the tries run out", HttpBehaviour::respond(502, "bad gateway"), 100,
         static_cast<std::size_t>(MAX_TRIES), false},
        {"404 is tried once", HttpBehaviour::respond(404, "no"), 100, 1, false},
        {"403 is tried once", HttpBehaviour::respond(403, "no"), 100, 1, false},
        {"410 is tried once", HttpBehaviour::respond(410, "no"), 100, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server{served.path()};
        server.onFirst(MANIFEST, c.badAnswers, c.behaviour);
        std::string body;
        const TransferResult result = fetch(server, body);
        EXPECT_EQ(result.succeeded(), c.fetched);
        EXPECT_EQ(body, c.fetched ? "the manifest" : "") << "only the last try's bytes";
        EXPECT_EQ(requestsFor(server, MANIFEST), c.tries);
    }
}

TEST_F(TextRetryTest, ARetryAfterIsWaitedAtLeast) {
    TestHttpServer server{served.path()};
    HttpBehaviour busy = HttpBehaviour::respond(503, "busy");
    busy.headers = "Retry-After: 1\r\n";
    server.onFirst(MANIFEST, 1, busy);
    std::string body;
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(fetch(server, body).succeeded());
    EXPECT_GE(Clock::now() - start, 1s);
    EXPECT_EQ(body, "the manifest");
}

TEST_F(TextRetryTest, TheBudgetAndAStopEndTheTries) {
    TestHttpServer server{served.path()};
    server.on(MANIFEST, HttpBehaviour::respond(503, "busy"));
    std::string body;

    // A wait that would pass the budget is not begun.
    limits.retryFirstWaitMs = 10000;
    limits.retryLongestWaitMs = 10000;
    limits.retryBudgetMs = 1000;
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(fetch(server, body).succeeded());
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_EQ(requestsFor(server, MANIFEST), 1u);

    // A stop ends a long wait at once.
    limits.retryBudgetMs = RETRY_BUDGET_MS;
    std::atomic<bool> stop{false};
    limits.stop = &stop;
    std::thread stopper([&] {
        while (requestsFor(server, MANIFEST) < 2) {
            std::this_thread::sleep_for(10ms);
        }
        stop.store(true);
    });
    const Clock::time_point stopStart = Clock::now();
    EXPECT_FALSE(fetch(server, body).succeeded());
    stopper.join();
    EXPECT_LT(Clock::now() - stopStart, 5s);
    EXPECT_EQ(requestsFor(server, MANIFEST), 2u);
}

TEST_F(TextRetryTest, EachRetryIsNotedWithItsCause) {
    log.open((logs.path() / "run.log").wstring());
    TestHttpServer server{served.path()};
    server.onFirst(MANIFEST, 1, HttpBehaviour::respond(503, "busy"));
    std::string body;
    EXPECT_TRUE(fetch(server, body).succeeded());
    const std::string text = logs.read("run.log");
    EXPECT_NE(text.find("retry 1 of " + server.url(MANIFEST) + " after HTTP status 503"),
              std::string::npos)
        << text;
}

}  // namespace
