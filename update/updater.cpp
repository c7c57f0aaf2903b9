/*
 * Keeps the settings that beginRun passes to each new run, with the stop flag tied into the
 * limits.
 */
#include "update/updater.h"

#include <algorithm>
#include <memory>

#include "network/http_transfer.h"
#include "network/rate_limit.h"

Updater::Updater(std::wstring gameDir, TrustedKeys trustedKeys)
    : directory(std::move(gameDir)), trustedKeys(std::move(trustedKeys)) {
    limits.transfer.stop = &status.stopRequested;
}

void Updater::setLimits(const RunLimits& newLimits) {
    limits = newLimits;
    // The assignment above overwrote this pointer with the caller's; without resetting it,
    // transfers would miss a stop request.
    limits.transfer.stop = &status.stopRequested;
}

void Updater::setConnections(std::int32_t count) {
    // A count of 0 or below becomes 1.
    connectionCount = std::clamp(count, 1, MAX_CONNECTIONS);
}

RunContext Updater::beginRun() {
    return RunContext{directory, status, trustedKeys, limits, ConnectionPool(connectionCount)};
}

void limitRuns(Updater& updater, std::int64_t bytesPerSecond) {
    // Starts from defaults, so limits set earlier are replaced too.
    RunLimits limits;
    limits.transfer.rateLimit = std::make_shared<RateLimit>(bytesPerSecond);
    updater.setLimits(limits);
}
