// The free-space plan of a run's downloads, measured once before they start: what the
// run will need at most at once on each file system that receives files, against what
// is free there. It decides whether the run may start its downloads and how many
// files it may download at once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "update/download/list_entry.h"

struct SpaceShortage {
    std::int64_t neededBytes = 0;
    std::int64_t availableBytes = 0;
};

// What one file system has to hold.
struct SpaceDemand {
    std::int64_t availableBytes = 0;
    std::int64_t growthBytes = 0;
    // Download-plus-unpacked pairs, one per file.
    std::vector<std::int64_t> stagingBytes;
};

class SpacePlan {
public:
    // The demands by file system, in any order of their staging pairs.
    explicit SpacePlan(std::map<std::uint64_t, SpaceDemand> demands);

    // The first file system the marked files do not fit on, if any. A file needs room
    // for its download and its unpacked copy while the old file is still there, and
    // keeps what it grows by; so a file system needs every growth plus its largest
    // such pair.
    std::optional<SpaceShortage> shortage() const;

    // How many of the marked files may be downloaded at once, from 1 to `wanted`: as
    // many as leave room on every file system for every growth plus the staging
    // copies of that many of its largest files, so that downloading at once never runs
    // out of room where downloading one at a time would not.
    std::int32_t filesAtOnce(std::int32_t wanted) const;

    // The bytes left on the tightest file system once it holds every growth and the
    // staging copies of its `atOnce` largest files: the room a run may use beside them
    // (to keep old contents for later files). No limit when no file system was told.
    std::int64_t spareBytes(std::int32_t atOnce) const;

private:
    std::map<std::uint64_t, SpaceDemand> demands;  // by file system
};

// The bytes of each download an earlier run kept that this run will continue, by
// listed path.
using KeptBytes = std::map<std::string, std::int64_t>;

// Before space is measured: removes the kept downloads that no marked entry will
// continue (another digest, or a file no longer to be updated), so a stale download
// never takes the room of this run's, and tells the bytes of those that stay.
KeptBytes settleKeptDownloads(const std::wstring& gameDir, const std::vector<ListEntry>& entries);

// Measures what the marked entries ask of each file system under `gameDir`; the bytes
// already downloaded in `kept` are on the disk and need no room again. A file system
// whose space cannot be told is left out: it is taken to fit. Each file's old content
// goes when its new one replaces it: whatever else a run keeps fits in the spare bytes.
SpacePlan measureSpace(const std::wstring& gameDir, const std::vector<ListEntry>& entries,
                       const KeptBytes& kept = {});

// "1.5 MB": a byte count for the player, in megabytes with one decimal.
std::wstring megabytesText(std::int64_t bytes);
