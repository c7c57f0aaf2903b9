/*
 * Decides whether and when a failed transfer is made again, and words its cause for the log. A
 * RetrySchedule is made just before the first try and handed each failure; it checks the kind of
 * failure, the tries, the stop request and the budget, then sleeps until the next try is due.
 * downloadTextWithRetries runs that loop for texts. The schedule keeps references to its limits
 * and log, so both must outlive it.
 */
#include "update/servers/retry_policy.h"

#include <algorithm>
#include <random>
#include <thread>

#include "update/status/run_log.h"

namespace {

constexpr std::int32_t HTTP_TOO_MANY_REQUESTS = 429;
constexpr std::int32_t HTTP_TIMEOUT = 408;
constexpr std::int32_t HTTP_FIRST_SERVER_ERROR = 500;
constexpr std::int32_t HTTP_LAST_SERVER_ERROR = 599;
constexpr std::int32_t HTTP_OK = 200;
constexpr std::int32_t HTTP_PARTIAL = 206;
// A wait looks at the stop request this often.
constexpr std::int64_t WAIT_STEP_MS = 50;

}  // namespace

bool isTransient(const TransferResult& result) {
    // The outcome is looked at before the status: a stopped transfer or a full disk is not tried
    // again, even if the server had answered 200 or 503.
    if (result.outcome != TransferOutcome::Failed || result.lasting) {
        return false;
    }
    const std::int32_t status = result.httpStatus;
    // No answer, or a wanted answer cut short or stalled.
    if (status == 0 || status == HTTP_OK || status == HTTP_PARTIAL) {
        return true;
    }
    return status == HTTP_TOO_MANY_REQUESTS || status == HTTP_TIMEOUT ||
           (status >= HTTP_FIRST_SERVER_ERROR && status <= HTTP_LAST_SERVER_ERROR);
}

TransferLimits triesFor(const TransferLimits& limits, OtherServers others) {
    TransferLimits chosen = limits;
    if (others == OtherServers::Left) {
        // With one try, retryAfter returns false on the first failure, before any wait.
        chosen.maxTries = 1;
        if (!limits.rateLimit) {
            // The floor only tightens the caller's rule: 1000 bytes/s over 30 s becomes 16384 over
            // 10 s, while a stricter rate or shorter window stays.
            chosen.lowSpeedBytesPerS = std::max(limits.lowSpeedBytesPerS, MIRROR_FLOOR_BYTES_PER_S);
            chosen.lowSpeedWindowS = std::min(limits.lowSpeedWindowS, MIRROR_FLOOR_WINDOW_S);
        }
    }
    return chosen;
}

RetrySchedule::RetrySchedule(const TransferLimits& limits, RunLog& log, std::string what)
    : limits(limits),
      log(log),
      what(std::move(what)),
      tryStartMs(transferClockMs()),
      random(std::random_device{}()) {}

bool RetrySchedule::stopped() const {
    return limits.stop != nullptr && limits.stop->load();
}

// Doubles from the first wait up to the longest, the later half of it chosen at
// random; never shorter than the server asked.
std::int64_t RetrySchedule::nextWaitMs(const TransferResult& failed) {
    // With a first wait of 1000, a longest of 5000 and tries at 4, the wait doubles to 8000 and is
    // cut to 5000, then drawn from 2500 to 5000. A Retry-After of 90000 still raises it to 60000,
    // past the longest wait.
    std::int64_t wait = limits.retryFirstWaitMs;
    for (std::int32_t step = 1; step < tries && wait < limits.retryLongestWaitMs; ++step) {
        wait *= 2;
    }
    wait = std::min(wait, limits.retryLongestWaitMs);
    std::uniform_int_distribution<std::int64_t> half(wait / 2, std::max<std::int64_t>(wait, 1));
    wait = half(random);
    return std::max(wait, std::min(failed.retryAfterMs, RETRY_AFTER_CAP_MS));
}

bool RetrySchedule::retryAfter(const TransferResult& failed, TryProgress progress) {
    // A try that brought bytes is not charged, however long it ran.
    if (progress == TryProgress::None) {
        spentMs += transferClockMs() - tryStartMs;
    }
    if (!isTransient(failed) || tries >= limits.maxTries || stopped()) {
        return false;
    }
    const std::int64_t wait = nextWaitMs(failed);
    // Checked before sleeping: with 50000 of 60000 ms spent, a wait of 12000 ends the tries at
    // once.
    if (spentMs + wait > limits.retryBudgetMs) {
        return false;
    }
    spentMs += wait;
    log.note("retry " + std::to_string(tries) + " of " + what + " after " + transferCause(failed) +
             ", in " + std::to_string(wait) + " ms");
    // The wait runs to a fixed time, so oversleeping one step does not lengthen it. tries rises
    // only when the wait is over, so a stopped wait is not counted in retries().
    const std::int64_t nextTryMs = transferClockMs() + wait;
    while (!stopped()) {
        const std::int64_t left = nextTryMs - transferClockMs();
        if (left <= 0) {
            ++tries;
            tryStartMs = transferClockMs();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, WAIT_STEP_MS)));
    }
    return false;
}

// Each failed try is charged in full, as no progress is passed on. After a failure `body` may hold
// part of a text, so the result must be checked first.
TransferResult downloadTextWithRetries(const std::string& address, std::string& body,
                                       const TextLimits& limits, HttpConnection* connection,
                                       const TransferLimits& transferLimits, RunLog& log) {
    RetrySchedule schedule(transferLimits, log, RunLog::withoutSecrets(address));
    for (;;) {
        body.clear();
        const TransferResult result =
            HttpTransfer::downloadToMemory(address, body, limits, connection, transferLimits);
        if (result.succeeded() || !schedule.retryAfter(result)) {
            return result;
        }
    }
}

std::string transferCause(const TransferResult& result) {
    switch (result.outcome) {
        case TransferOutcome::Completed:
            return "completed";
        case TransferOutcome::TooLarge:
            return "longer than listed";
        case TransferOutcome::TargetNotWritable:
            return "could not open the file to write, error " + std::to_string(result.systemError);
        case TransferOutcome::WriteFailed:
            return "could not write to the disk";
        case TransferOutcome::RangeIgnored:
            return "the server did not continue the download";
        case TransferOutcome::Stopped:
            return "stopped";
        // Only this outcome is explained by the HTTP status below.
        case TransferOutcome::Failed:
            break;
    }
    if (result.httpStatus == 0) {
        return "no answer (connection failed, reset or timed out)";
    }
    if (result.httpStatus == HTTP_OK || result.httpStatus == HTTP_PARTIAL) {
        return "transfer cut short or stalled";
    }
    return "HTTP status " + std::to_string(result.httpStatus);
}
