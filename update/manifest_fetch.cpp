/*
 * Obtains the manifest a run works from, by racing several servers or asking one. The race and the
 * single request both go through `readManifestAt`, which downloads, verifies and parses; the
 * status fields are filled only afterwards, from the answer that was taken. The race object is
 * stored in the run, so it outlives the call that started it.
 */
#include "update/manifest_fetch.h"

#include "foundation/paths.h"
#include "network/http_transfer.h"
#include "platform/system.h"
#include "update/format/manifest_format.h"
#include "update/format/server_files.h"
#include "update/format/signature.h"
#include "update/servers/manifest.h"
#include "update/servers/retry_policy.h"
#include "update/text_fetch.h"

namespace {

std::chrono::milliseconds since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

// The first server's answer, tried again after transient failures.
ChosenManifest askFirstServer(RunContext& run, const std::string& patchRoot) {
    const auto start = std::chrono::steady_clock::now();
    ChosenManifest chosen;
    // The manifest is handed on even when reading fails, because its `signatureRefused` flag may
    // tell why. `server` keeps its default 0, the index of the first patch root.
    chosen.read = fetchManifest(run, patchRoot, chosen.manifest);
    chosen.time = since(start);
    return chosen;
}

// The newest answer of the servers asked at once that verifies and is fresh, among
// those in by the race's grace; none when no server gave one.
std::optional<ChosenManifest> raceServers(RunContext& run, std::int32_t floorVersion) {
    const std::vector<std::string>& patchRoots = run.patchRoots;
    std::optional<ManifestRace>& race = run.race;
    run.status.enter(UpdateState::CheckingForUpdates, CHECKING_TEXT);
    const TransferLimits limits = triesFor(run.limits.transfer, OtherServers::Left);
    // The callback is handed to a race that outlives this function, so the limits and the floor
    // version are captured by value. The references lead to the run and its own patch roots, which
    // must stay in place while the race may still call it.
    race.emplace(patchRoots.size(), [&run, &patchRoots, limits, floorVersion](
                                        std::size_t server, HttpConnection& connection,
                                        const std::atomic<bool>* stop, UpdateManifest& manifest) {
        TransferLimits stoppable = limits;
        stoppable.stop = stop;
        // A manifest that reads well but is expired or too old counts as no answer, so a high
        // version number alone cannot win.
        return readManifestAt(run, connection, patchRoots[server], stoppable, manifest) &&
               freshnessOf(run, manifest, floorVersion) == Freshness::Fresh;
    });
    const std::optional<std::size_t> newest =
        race->newestVerified(run.status.stopRequested, run.limits.manifestGrace);
    if (!newest) {
        return std::nullopt;
    }
    showManifest(run.status, race->manifest(*newest));
    return ChosenManifest{race->manifest(*newest), true, *newest, race->time(*newest)};
}

}  // namespace

bool fetchManifest(RunContext& run, const std::string& patchRoot, UpdateManifest& manifest) {
    run.status.enter(UpdateState::CheckingForUpdates, CHECKING_TEXT);
    if (!readManifestAt(run, run.textConnection(), patchRoot, run.limits.transfer, manifest)) {
        return false;
    }
    showManifest(run.status, manifest);
    return true;
}

bool readManifestAt(RunContext& run, HttpConnection& connection, const std::string& patchRoot,
                    const TransferLimits& limits, UpdateManifest& manifest) {
    manifest = UpdateManifest{};
    std::string body;
    const std::string address = serverPath({patchRoot, MANIFEST_NAME});
    if (!downloadTextWithRetries(address, body, textLimits(MANIFEST_MAX_BYTES), &connection, limits,
                                 run.status.runLog)
             .succeeded()) {
        return false;
    }
    // The signature comes within the manifest's limits: in a race, it ends with it.
    if (!signatureAccepted(run, connection, address, signedMessage(SignedRole::Manifest, 0, body),
                           limits)) {
        manifest.signatureRefused = true;
        return false;
    }
    const ManifestReading reading = parseManifest(body);
    if (!reading.fields) {
        return false;
    }
    // Assigns only the `ManifestFields` part; whatever `UpdateManifest` adds to it keeps the
    // values from the reset above.
    static_cast<ManifestFields&>(manifest) = *reading.fields;
    return true;
}

void showManifest(UpdateStatus& status, const UpdateManifest& manifest) {
    status.fileBytesTotal = manifest.launcherSize;
    status.currentFile.set(L"Launcher Update");
}

Freshness freshnessOf(const RunContext& run, const UpdateManifest& manifest,
                      std::int32_t floorVersion) {
    if (run.trustedKeys.empty() || manifest.gameVersion <= 0) {
        return Freshness::Fresh;
    }
    // The clock's milliseconds are cut to whole seconds: 1700000000123 becomes 1700000000. Expiry
    // is tested before the version, so a manifest that is both expired and older is reported as
    // `Expired`.
    if (hasExpired(manifest.expiresAt, platform::wallClockMs() / 1000)) {
        return Freshness::Expired;
    }
    // An equal version is still fresh: with a floor of 12, version 12 is `Fresh` and 11 is
    // `Older`.
    return manifest.gameVersion < floorVersion ? Freshness::Older : Freshness::Fresh;
}

ChosenManifest chooseManifest(RunContext& run, std::int32_t floorVersion) {
    // A single patch root skips the race. There must be at least one, since `front()` needs a
    // non-empty list.
    if (run.patchRoots.size() > 1) {
        if (std::optional<ChosenManifest> first = raceServers(run, floorVersion)) {
            return *first;
        }
    }
    return askFirstServer(run, run.patchRoots.front());
}
