/*
 * Picks the manifest a run continues with and judges how fresh it is. With more than one patch
 * folder the servers are asked in a race, where a question succeeds only if the manifest reads and
 * is Fresh; a race without a winner falls back to asking the first server alone. That answer is
 * returned as it is, without a look at its freshness here, so a caller must check `read` first.
 */
#include "update/servers/manifest_choice.h"

#include "platform/system.h"
#include "update/format/signature.h"
#include "update/servers/manifest.h"
#include "update/servers/retry_policy.h"
#include "update/update_run.h"

namespace {

std::chrono::milliseconds since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

// The first server's answer, tried again after transient failures.
ChosenManifest askFirstServer(Updater& updater, UpdateRun& run, const std::string& patchRoot) {
    const auto start = std::chrono::steady_clock::now();
    // `server` keeps its default 0, which is the index of patchRoots.front().
    ChosenManifest chosen;
    chosen.read = updater.fetchManifest(run, patchRoot, chosen.manifest);
    chosen.time = since(start);
    return chosen;
}

// The first answer of the servers asked at once that verifies and is fresh; none when
// no server gave one.
std::optional<ChosenManifest> raceServers(Updater& updater, UpdateRun& run,
                                          const std::vector<std::string>& patchRoots,
                                          std::int32_t floorVersion,
                                          std::optional<ManifestRace>& race) {
    run.status.enter(UpdateState::CheckingForUpdates, CHECKING_TEXT);
    const TransferLimits limits = triesFor(run.limits.transfer, OtherServers::Left);
    // The race lives in the caller's optional and its threads can still be asking after this
    // function returns: `limits` is therefore copied into the lambda, while the updater, the run
    // and `patchRoots` must outlive the race.
    race.emplace(patchRoots.size(), [&updater, &run, &patchRoots, limits, floorVersion](
                                        std::size_t server, HttpConnection& connection,
                                        const std::atomic<bool>* stop, UpdateManifest& manifest) {
        TransferLimits stoppable = limits;
        stoppable.stop = stop;
        return updater.readManifestAt(run, connection, patchRoots[server], stoppable, manifest) &&
               freshnessOf(run, manifest, floorVersion) == Freshness::Fresh;
    });
    const std::optional<std::size_t> first = race->firstVerified(run.status.stopRequested);
    if (!first) {
        return std::nullopt;
    }
    updater.showManifest(race->manifest(*first));
    return ChosenManifest{race->manifest(*first), true, *first, race->time(*first)};
}

}  // namespace

Freshness freshnessOf(const UpdateRun& run, const UpdateManifest& manifest,
                      std::int32_t floorVersion) {
    if (run.trustedKeys.empty() || manifest.gameVersion <= 0) {
        return Freshness::Fresh;
    }
    // Expiry is looked at first, so a manifest both expired and too old reports Expired. The
    // clock's milliseconds become seconds.
    if (hasExpired(manifest.expiresAt, platform::wallClockMs() / 1000)) {
        return Freshness::Expired;
    }
    // With a floorVersion of 120, version 119 is Older and 120 is still Fresh.
    return manifest.gameVersion < floorVersion ? Freshness::Older : Freshness::Fresh;
}

ChosenManifest chooseManifest(Updater& updater, UpdateRun& run,
                              const std::vector<std::string>& patchRoots, std::int32_t floorVersion,
                              std::optional<ManifestRace>& race) {
    if (patchRoots.size() > 1) {
        if (std::optional<ChosenManifest> first =
                raceServers(updater, run, patchRoots, floorVersion, race)) {
            return *first;
        }
    }
    // Needs at least one patch folder: front() of an empty vector is undefined.
    return askFirstServer(updater, run, patchRoots.front());
}
