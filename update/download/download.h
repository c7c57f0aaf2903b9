// Downloading the files the local check marked (`Updater::downloadFiles`, in
// update/download/download.cpp): the phase's workers (download_phase.h) obtain each
// file through one door (entry_fetch.h), whole or by its changed chunks, and its
// commits (commit_batches.h) move it over its target once it is checked. Every
// failure keeps the old file; what each outcome tells the player is in
// file_outcome.h. This header holds what the rest of the run needs of the phase.
#pragma once

#include <cstdint>
#include <optional>

// How many files a run downloads at once unless told otherwise, and at most.
constexpr std::int32_t DEFAULT_CONNECTIONS = 8;
constexpr std::int32_t MAX_CONNECTIONS = 32;

// The count of parallel downloads the environment variable TAVRIN_CONNECTIONS asks
// for (a number from 1 to MAX_CONNECTIONS); none when it is unset or not such a number.
std::optional<std::int32_t> connectionsFromEnvironment();

// How many of the marked files failed, and how many of those for a local reason.
struct DownloadResult {
    std::int32_t problems = 0;
    std::int32_t localProblems = 0;
};
