// Which server's manifest a run goes on with. With one server, its answer, whatever it
// is. With several, all are asked at once (update/servers/manifest_race.h) and the first
// answer that verifies and, with signatures, is neither expired nor older than this
// installation accepted is taken; when none is, the first server is asked again with
// every try and its answer decides how the run ends, as with a single server.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "update/servers/manifest_race.h"
#include "update/updater.h"

struct UpdateRun;

// How a manifest stands against what this installation accepted before. Without
// signatures, and for a manifest that was not read, always Fresh.
enum class Freshness { Fresh, Expired, Older };

// `floorVersion`: the highest game version accepted or installed here.
Freshness freshnessOf(const UpdateRun& run, const UpdateManifest& manifest,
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

// Asks the servers whose patch folders are `patchRoots` for the manifest. With
// several, `race` keeps every server's answer for the mirror set.
ChosenManifest chooseManifest(Updater& updater, UpdateRun& run,
                              const std::vector<std::string>& patchRoots, std::int32_t floorVersion,
                              std::optional<ManifestRace>& race);
