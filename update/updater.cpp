#include "update/updater.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/http_transfer.h"
#include "platform/system.h"
#include "update/installed_version.h"
#include "update/update_run.h"

Updater::Updater(std::wstring gameDir, TrustedKeys trustedKeys)
    : directory(std::move(gameDir)), trustedKeys(std::move(trustedKeys)) {
    limits.transfer.stop = &status.stopRequested;
}

void Updater::setLimits(const RunLimits& newLimits) {
    limits = newLimits;
    limits.transfer.stop = &status.stopRequested;
}

std::optional<std::int32_t> connectionsFromEnvironment() {
    const char* text = std::getenv("TAVRIN_CONNECTIONS");
    if (text == nullptr) {
        return std::nullopt;
    }
    const std::int64_t count = parseSizeOrZero(text);
    if (count < 1 || count > MAX_CONNECTIONS) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(count);
}

void Updater::setConnections(std::int32_t count) {
    connectionCount = std::clamp(count, 1, MAX_CONNECTIONS);
}

UpdateRun Updater::beginRun() {
    return UpdateRun{directory, status, trustedKeys, limits, ConnectionPool(connectionCount)};
}
