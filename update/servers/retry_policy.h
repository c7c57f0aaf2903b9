// Trying a transfer again after a transient failure: a connection refused, reset or
// timed out, a stall, a body cut short, a 5xx or a 429. Each new try waits longer than
// the one before, with a random part so that many players do not come back at once,
// and at least as long as the server's Retry-After asks (up to a cap); each schedule
// draws its random part from a source of its own, so transfers that failed together do
// not come back together either. A file or text gets at most the tries of its limits
// (MAX_TRIES), and none once its retry budget is spent: the budget counts the waits and
// the tries that brought nothing, never the time a transfer was making progress, so a
// long download cut late is still continued.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "network/http_transfer.h"

class RunLog;

// The longest wait a Retry-After header is followed for.
constexpr std::int64_t RETRY_AFTER_CAP_MS = 60000;

// True when another try may succeed where `result` failed. A missing file (404), a
// refusal (403), a file gone for good (410) and everything this computer caused are
// never tried again.
bool isTransient(const TransferResult& result);

// Whether another server is left to ask for a file or text when this one fails.
enum class OtherServers { None, Left };

// The rate below which a file moves on to another server while one is left, and for
// how long in a row it may stay below: a server that answers at once but then sends at
// a crawl does not hold a file while another would deliver it. An honest slow line
// (SLOW_LINE_BYTES_PER_S) stays above it.
constexpr std::int64_t MIRROR_FLOOR_BYTES_PER_S = 16 * 1024;
constexpr std::int64_t MIRROR_FLOOR_WINDOW_S = 10;

// The limits of a transfer from one of several servers: while another server is left,
// a failure is not tried again with waits but moves on at once, so a server that is
// down costs no waits while another answers, and a transfer below the floor rate moves
// on too (unless the player limited the rate); the last one left gets every try and
// the usual low-speed rule.
TransferLimits triesFor(const TransferLimits& limits, OtherServers others);

// Whether a failed try brought any bytes.
enum class TryProgress { None, Some };

// The tries of one file or text.
class RetrySchedule {
public:
    // `what` names the file or text in the run's log.
    RetrySchedule(const TransferLimits& limits, RunLog& log, std::string what);

    // After the failed try `failed`, which brought bytes or not (`progress`): false
    // when no other try is to be made (the failure is not transient, the tries or the
    // budget are spent, the run stops); otherwise waits for the next try and returns
    // true. A stop ends the wait at once.
    bool retryAfter(const TransferResult& failed, TryProgress progress = TryProgress::None);
    // How many tries were made again so far.
    std::int32_t retries() const { return tries - 1; }
    // The wait before the next try after `failed`, its random part drawn anew.
    std::int64_t nextWaitMs(const TransferResult& failed);

private:
    bool stopped() const;

    const TransferLimits& limits;
    RunLog& log;
    std::string what;
    // When the current try began, and the budget spent so far.
    std::int64_t tryStartMs;
    std::int64_t spentMs = 0;
    std::int32_t tries = 1;
    std::minstd_rand random;
};

// Fetches the text at `address` into `body` as HttpTransfer::downloadToMemory does,
// trying again after transient failures as the schedule allows; `body` holds only the
// last try's bytes.
TransferResult downloadTextWithRetries(const std::string& address, std::string& body,
                                       const TextLimits& limits, HttpConnection* connection,
                                       const TransferLimits& transferLimits, RunLog& log);

// A short text for a person of why a transfer failed, for the run's log.
std::string transferCause(const TransferResult& result);
