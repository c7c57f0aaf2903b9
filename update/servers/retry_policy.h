// Trying a transfer again after a transient failure: a connection refused, reset or
// timed out, a stall, a body cut short, a 5xx or a 429. Each new try waits longer than
// the one before, with a random part so that many players do not come back at once,
// and at least as long as the server's Retry-After asks (up to a cap). A file or text
// gets at most the tries of its limits (MAX_TRIES), and none after their retry budget.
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

// The limits of a transfer from one of several servers: while another server is left,
// a failure is not tried again with waits but moves on at once, so a server that is
// down costs no waits while another answers; the last one left gets every try.
TransferLimits triesFor(const TransferLimits& limits, OtherServers others);

// The tries of one file or text.
class RetrySchedule {
public:
    // `what` names the file or text in the run's log.
    RetrySchedule(const TransferLimits& limits, RunLog& log, std::string what);

    // After the failed try `failed`: false when no other try is to be made (the failure
    // is not transient, the tries or the time are spent, the run stops); otherwise
    // waits for the next try and returns true. A stop ends the wait at once.
    bool retryAfter(const TransferResult& failed);
    // How many tries were made again so far.
    std::int32_t retries() const { return tries - 1; }

private:
    std::int64_t nextWaitMs(const TransferResult& failed);
    bool stopped() const;

    const TransferLimits& limits;
    RunLog& log;
    std::string what;
    std::int64_t startMs;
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
