/*
 * Deletes the version folders that fall outside the number to keep. prune() takes the current
 * version from the manifest, gets the folder numbers from versionFolders() in descending order,
 * and walks them once, keeping until the quota is full and removing the rest. It touches nothing
 * until both the manifest and the listing have been read.
 */
#include "tools/tavrin_patch/publish/prune.h"

#include <algorithm>
#include <string>

#include "tools/tavrin_patch/cli/tool_files.h"
#include "update/format/decimal_number.h"
#include "update/format/manifest_format.h"
#include "update/format/server_files.h"

namespace fs = std::filesystem;

namespace {

// The manifest's game version; 0 when there is none that a client could read.
std::int32_t currentVersion(const fs::path& manifestPath) {
    const ToolResult<std::string> text = readToolFile(manifestPath);
    if (!text) {
        return 0;
    }
    const ManifestReading reading = parseManifest(*text);
    return reading.fields ? reading.fields->gameVersion : 0;
}

// The version numbers of the folders under `patch`: names that are a positive decimal
// number written the way publish writes it.
ToolResult<std::vector<std::int32_t>> versionFolders(const fs::path& patch) {
    std::vector<std::int32_t> versions;
    const ToolStatus listed = fileSystemStep([&] {
        for (const fs::directory_entry& entry : fs::directory_iterator(patch)) {
            const std::optional<std::int32_t> number =
                parsePositiveNumber(entry.path().filename().string());
            // is_directory() follows links, so a link to a folder needs its own test to be left
            // out.
            if (number && entry.is_directory() && !entry.is_symlink()) {
                versions.push_back(*number);
            }
        }
    });
    if (!listed) {
        return listed.error();
    }
    // prune() relies on this highest-first order to keep the newest versions.
    std::sort(versions.begin(), versions.end(), std::greater<>());
    return versions;
}

}  // namespace

ToolResult<PruneResult> prune(const fs::path& serverRoot, std::int32_t keep,
                              const std::function<void(std::int32_t)>& onRemoved) {
    const fs::path patch = serverRoot / PATCH_FOLDER;
    if (keep < 1) {
        return ToolError{"--keep must be at least 1: the current version always stays"};
    }
    const std::int32_t current = currentVersion(patch / MANIFEST_NAME);
    // Without a known current version, the folder clients are using could be among those removed,
    // so the run stops here.
    if (current <= 0) {
        return ToolError{"no current version in " + (patch / MANIFEST_NAME).string() +
                         "; nothing removed"};
    }
    const ToolResult<std::vector<std::int32_t>> versions = versionFolders(patch);
    if (!versions) {
        return versions.error();
    }
    PruneResult result;
    // The current version takes the first place whatever its rank. With folders 7, 6, 5, 4,
    // current 5 and `keep` 3, the kept are 5, 7, 6 and only 4 goes.
    result.kept.push_back(current);
    for (std::int32_t version : *versions) {
        if (version == current) {
            continue;
        }
        if (static_cast<std::int32_t>(result.kept.size()) < keep) {
            result.kept.push_back(version);
            continue;
        }
        const fs::path folder = patch / versionFolderName(version);
        std::error_code error;
        fs::remove_all(folder, error);
        if (error) {
            // The first failure ends the run and `result` is dropped; the caller knows of earlier
            // removals only through `onRemoved`.
            return ToolError{"cannot remove " + folder.string() + ": " + error.message()};
        }
        result.removed.push_back(version);
        if (onRemoved) {
            onRemoved(version);
        }
    }
    return result;
}
