#include "update/updater.h"

#include <algorithm>
#include <memory>

#include "foundation/paths.h"
#include "network/http_transfer.h"
#include "network/rate_limit.h"
#include "platform/system.h"
#include "update/format/decimal_number.h"
#include "update/game_dir/installed_version.h"
#include "update/update_run.h"

Updater::Updater(std::wstring gameDir, TrustedKeys trustedKeys)
    : directory(std::move(gameDir)), trustedKeys(std::move(trustedKeys)) {
    limits.transfer.stop = &status.stopRequested;
}

void Updater::setLimits(const RunLimits& newLimits) {
    limits = newLimits;
    limits.transfer.stop = &status.stopRequested;
}

void Updater::setConnections(std::int32_t count) {
    connectionCount = std::clamp(count, 1, MAX_CONNECTIONS);
}

UpdateRun Updater::beginRun() {
    return UpdateRun{directory, status, trustedKeys, limits, ConnectionPool(connectionCount)};
}

std::int32_t Updater::readInstalledVersion() {
    status.enter(UpdateState::ReadingInstalledVersion, L"Determining installed version...");
    return parseIntOrZero(readWholeFile(settingsFilePath(directory)));
}

void limitRuns(Updater& updater, std::int64_t bytesPerSecond) {
    RunLimits limits;
    limits.transfer.rateLimit = std::make_shared<RateLimit>(bytesPerSecond);
    updater.setLimits(limits);
}
