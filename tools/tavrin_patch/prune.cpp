/*
 * Deletes old version folders from a server tree, keeping the version the manifest names and the
 * highest-numbered others up to a total of `keep`. Both the count and the manifest are checked
 * before anything is removed. Failures come back as text in the result, next to what was kept and
 * removed so far.
 */
#include "tools/tavrin_patch/prune.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "foundation/config_parser.h"
#include "update/installed_version.h"

namespace fs = std::filesystem;

namespace {

// The manifest's game version; 0 when there is none that a client could read.
std::int32_t currentVersion(const fs::path& manifestPath) {
    std::ifstream in(manifestPath, std::ios::binary);
    if (!in) {
        return 0;
    }
    ConfigDocument document(in);
    try {
        document.parse();
    } catch (const std::runtime_error&) {
        return 0;
    }
    return parseIntOrZero(document.root.value("game_version"));
}

// The version numbers of the folders under `patch`: names that are a positive decimal
// number written the way publish writes it.
std::vector<std::int32_t> versionFolders(const fs::path& patch) {
    std::vector<std::int32_t> versions;
    for (const fs::directory_entry& entry : fs::directory_iterator(patch)) {
        const std::string name = entry.path().filename().string();
        const std::int32_t number = parseIntOrZero(name);
        // The round trip rejects other spellings: "007" can never equal the text of a number.
        // is_directory follows links, so symbolic links are excluded separately.
        if (number > 0 && std::to_string(number) == name && entry.is_directory() &&
            !entry.is_symlink()) {
            versions.push_back(number);
        }
    }
    // Highest first, because prune fills the places to keep in this order.
    std::sort(versions.begin(), versions.end(), std::greater<>());
    return versions;
}

}  // namespace

PruneResult prune(const fs::path& serverRoot, std::int32_t keep) {
    PruneResult result;
    const fs::path patch = serverRoot / "patch";
    if (keep < 1) {
        result.failure = "--keep must be at least 1: the current version always stays";
        return result;
    }
    const std::int32_t current = currentVersion(patch / "latest.txt");
    // Without a known current version nothing would shield it from removal, so prune stops here.
    if (current <= 0) {
        result.failure =
            "no current version in " + (patch / "latest.txt").string() + "; nothing removed";
        return result;
    }
    std::error_code error;
    std::vector<std::int32_t> versions;
    try {
        versions = versionFolders(patch);
    } catch (const fs::filesystem_error& e) {
        result.failure = e.what();
        return result;
    }
    // The current version takes the first place whatever its rank. With `keep` 2, current 9 and
    // folders 9, 8, 7 and 6, the kept ones are 9 and 8, and 7 and 6 go.
    result.kept.push_back(current);
    for (std::int32_t version : versions) {
        if (version == current) {
            continue;
        }
        if (static_cast<std::int32_t>(result.kept.size()) < keep) {
            result.kept.push_back(version);
            continue;
        }
        fs::remove_all(patch / std::to_string(version), error);
        // The first failure ends the run; `removed` then lists only the folders deleted completely
        // before it.
        if (error) {
            result.failure = "cannot remove " + (patch / std::to_string(version)).string() + ": " +
                             error.message();
            return result;
        }
        result.removed.push_back(version);
    }
    return result;
}
