// The free-space check before the downloads of a run: what the run will need at most
// at once on each file system that receives files, against what is free there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "update/updater.h"

struct SpaceShortage {
    std::int64_t neededBytes = 0;
    std::int64_t availableBytes = 0;
};

// The first file system the marked files do not fit on, if any. A file needs room
// for its download and its unpacked copy while the old file is still there, and keeps
// what it grows by; so a file system needs every growth plus its largest such pair.
// A file system whose space cannot be told is taken to fit.
std::optional<SpaceShortage> findSpaceShortage(const std::wstring& gameDir,
                                               const std::vector<PatchEntry>& entries);

// How many of the marked files may be downloaded at once, from 1 to `wanted`: as
// many as leave room on every file system for every growth plus the staging copies
// of that many of its largest files, so that downloading at once never runs out of
// room where downloading one at a time would not.
std::int32_t filesThatFitAtOnce(const std::wstring& gameDir, const std::vector<PatchEntry>& entries,
                                std::int32_t wanted);

// "1.5 MB": a byte count for the player, in megabytes with one decimal.
std::wstring megabytesText(std::int64_t bytes);
