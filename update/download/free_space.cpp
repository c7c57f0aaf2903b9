/*
 * Sums what the marked entries of a file list need on each file system, then answers whether they
 * fit, how many may be staged at once and how much room is left over. `settleKeptDownloads` comes
 * first, because `measureSpace` credits the bytes it returns as already on the disk. The resulting
 * `SpacePlan` is sorted once and only read afterwards. Each demand keeps lasting growth apart from
 * the staging pairs, which take room only while a file is being updated.
 */
#include "update/download/free_space.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>

#include "foundation/paths.h"
#include "platform/disk.h"
#include "platform/system.h"
#include "update/format/launcher_files.h"
#include "update/game_dir/staging.h"

namespace {

constexpr double BYTES_PER_MEGABYTE = 1024.0 * 1024.0;

// The nearest existing folder on the way to `target`: it is where the file lands,
// whichever file system a linked folder leads to.
std::wstring existingFolderOf(const std::wstring& gameDir, std::wstring path) {
    // Cuts one name off the end per pass, so for `game/a/b/c.txt` with only `game/a` present it
    // tries `game/a/b`, then returns `game/a`. Reaching `gameDir` ends the walk without testing
    // that it exists.
    for (std::size_t end = lastSeparator(path); end != std::wstring::npos && path != gameDir;
         end = lastSeparator(path)) {
        path.resize(end);
        if (platform::fileKind(path) == platform::FileKind::Directory) {
            return path;
        }
    }
    return gameDir;
}

}  // namespace

SpacePlan::SpacePlan(std::map<std::uint64_t, SpaceDemand> demands) : demands(std::move(demands)) {
    // Largest first: the plan counts the largest files at once.
    for (auto& [id, demand] : this->demands) {
        // The other methods read the front or a prefix of this order, so their sums cover the
        // worst mix of files that can be staged together.
        std::sort(demand.stagingBytes.begin(), demand.stagingBytes.end(), std::greater<>());
    }
}

std::optional<SpaceShortage> SpacePlan::shortage() const {
    for (const auto& [id, demand] : demands) {
        const std::int64_t largest = demand.stagingBytes.empty() ? 0 : demand.stagingBytes.front();
        const std::int64_t needed = demand.growthBytes + largest;
        if (needed > demand.availableBytes) {
            return SpaceShortage{needed, demand.availableBytes};
        }
    }
    return std::nullopt;
}

// Adds staging pairs until the next one would not fit. With growth 10, pairs 50, 30 and 20, 95
// available and 3 wanted, the sums are 60, 90 and 110, so two files fit. The result carries over
// as the limit for the next file system. It never drops below 1: whether even one file fits is for
// `shortage` to tell.
std::int32_t SpacePlan::filesAtOnce(std::int32_t wanted) const {
    std::int32_t fitting = wanted;
    for (const auto& [id, demand] : demands) {
        std::int64_t needed = demand.growthBytes;
        std::int32_t count = 0;
        for (const std::int64_t pair : demand.stagingBytes) {
            needed += pair;
            if (count == fitting || needed > demand.availableBytes) {
                break;
            }
            ++count;
        }
        fitting = std::max(std::min(fitting, count), 1);
    }
    return fitting;
}

std::int64_t SpacePlan::spareBytes(std::int32_t atOnce) const {
    std::int64_t spare = INT64_MAX;
    for (const auto& [id, demand] : demands) {
        std::int64_t needed = demand.growthBytes;
        for (std::size_t file = 0;
             file < demand.stagingBytes.size() && file < static_cast<std::size_t>(atOnce); ++file) {
            needed += demand.stagingBytes[file];
        }
        // A file system without enough room counts as zero spare, so the result is never negative.
        spare = std::min(spare, std::max<std::int64_t>(demand.availableBytes - needed, 0));
    }
    return spare;
}

KeptBytes settleKeptDownloads(const std::wstring& gameDir, const std::vector<ListEntry>& entries) {
    std::map<std::string, std::string> wanted;
    for (const ListEntry& entry : entries) {
        if (entry.needsUpdate) {
            // When a path is marked twice, the digest of the later entry is the one a kept
            // download must match.
            wanted[entry.path] = entry.sha256;
        }
    }
    KeptBytes kept;
    for (const auto& [path, sha256] : keptDownloads(gameDir)) {
        const std::wstring target = gameDir + L"/" + toWide(path);
        const auto found = wanted.find(path);
        if (found == wanted.end() || found->second != sha256) {
            removeStagingFiles(target);
            continue;
        }
        kept[path] =
            std::max<std::int64_t>(platform::fileSize(target + DOWNLOAD_STAGING_SUFFIX), 0);
    }
    return kept;
}

SpacePlan measureSpace(const std::wstring& gameDir, const std::vector<ListEntry>& entries,
                       const KeptBytes& kept) {
    // Remembers the answer for each folder, a failed one included, so that many files in one
    // folder cost a single query.
    std::map<std::wstring, std::optional<platform::FileSystemSpace>> folders;
    std::map<std::uint64_t, SpaceDemand> demands;
    for (const ListEntry& entry : entries) {
        if (!entry.needsUpdate) {
            continue;
        }
        const std::wstring target = gameDir + L"/" + toWide(entry.path);
        const std::wstring folder = existingFolderOf(gameDir, target);
        if (!folders.contains(folder)) {
            folders[folder] = platform::fileSystemSpace(folder);
        }
        const std::optional<platform::FileSystemSpace>& space = folders[folder];
        if (!space) {
            continue;
        }
        // Folders on the same file system share an id and so add to one demand.
        SpaceDemand& demand = demands[space->id];
        demand.availableBytes = space->availableBytes;
        const std::int64_t oldSize = std::max<std::int64_t>(platform::fileSize(target), 0);
        // A file that shrinks counts as zero growth; the room it frees is not set against the
        // growth of others.
        demand.growthBytes += std::max<std::int64_t>(entry.size - oldSize, 0);
        const auto downloaded = kept.find(entry.path);
        // The credit is capped at the compressed size, so a pair never falls below the unpacked
        // size. With size 100 and compressed size 40, 15 kept bytes give 125, and 60 kept bytes
        // give 100.
        const std::int64_t credit =
            downloaded == kept.end() ? 0 : std::min(downloaded->second, entry.compressedSize);
        demand.stagingBytes.push_back(entry.size + entry.compressedSize - credit);
    }
    return SpacePlan(std::move(demands));
}

std::wstring megabytesText(std::int64_t bytes) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / BYTES_PER_MEGABYTE);
    return toWide(text);
}
