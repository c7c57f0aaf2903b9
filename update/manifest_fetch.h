// The run's first question: what is current. The manifest is read from one server,
// or from several at once (update/servers/manifest_race.h), and its signature checked.
// With one server, its answer is taken, whatever it is. With several, among the
// answers that verify and, with signatures, are neither expired nor older than this
// installation accepted, the one offering the newest game version within the race's
// grace is taken; when none is, the first server is asked again with every try and its
// answer decides how the run ends, as with a single server.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "network/http_transfer.h"
#include "update/run_context.h"
#include "update/servers/manifest.h"
#include "update/status/update_status.h"

// Shows the run checking for updates, then reads the manifest under `patchRoot` over
// the run's text connection; true when it verifies and reads.
bool fetchManifest(RunContext& run, const std::string& patchRoot, UpdateManifest& manifest);

// The manifest under `patchRoot` over `connection` within `limits`, its signature
// checked; true when it verifies and reads. Publishes nothing and notes failures only in
// the run log, so that several servers may be asked at once.
bool readManifestAt(RunContext& run, HttpConnection& connection, const std::string& patchRoot,
                    const TransferLimits& limits, UpdateManifest& manifest);

// Shows the launcher a manifest offers as the file in progress.
void showManifest(UpdateStatus& status, const UpdateManifest& manifest);

// How a manifest stands against what this installation accepted before. Without
// signatures, and for a manifest that was not read, always Fresh.
enum class Freshness { Fresh, Expired, Older };

// `floorVersion`: the highest game version accepted or installed here.
Freshness freshnessOf(const RunContext& run, const UpdateManifest& manifest,
                      std::int32_t floorVersion);

struct ChosenManifest {
    UpdateManifest manifest{};
    // True when the manifest verified and was read.
    bool read = false;
    // The server it came from, as an index into the patch roots, and how long that
    // server took to answer.
    std::size_t server = 0;
    std::chrono::milliseconds time{0};
};

// Asks the servers of the run's patch roots for the manifest. With several, the run's
// race keeps every server's answer for the mirror set.
ChosenManifest chooseManifest(RunContext& run, std::int32_t floorVersion);
