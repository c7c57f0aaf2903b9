#include "update/game_dir/set_aside.h"

#include <algorithm>
#include <unordered_set>

#include "foundation/paths.h"
#include "platform/disk.h"
#include "platform/system.h"
#include "update/format/launcher_files.h"
#include "update/game_dir/install_record.h"
#include "update/status/run_log.h"

namespace {

// A listed path with `/` between its names, as lists may write either separator.
std::string slashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// What one walk of a folder moved aside does with each file in it.
struct TreeWalk {
    std::unordered_set<std::string> installed;  // every path the launcher installed
    std::wstring keptRoot;                      // where the player's files go
    std::string keptShown;                      // the same, as the log names it
    RunLog* log = nullptr;

    void note(const std::string& line) const {
        if (log != nullptr) {
            log->note(line);
        }
    }
};

// Moves a file the player put in the folder (one the launcher never installed) to the
// same place under the folder's kept name, so none of the player's files goes with it;
// true when it moved.
bool keepPlayerFile(const std::wstring& inner, const std::wstring& relative,
                    const std::string& shown, const TreeWalk& walk) {
    const std::wstring kept = walk.keptRoot + relative;
    if (!createDirectories(kept) || platform::fileKind(kept) != platform::FileKind::Missing ||
        !platform::renameFile(inner, kept)) {
        walk.note("not removed " + shown + ": its folder became a file in this version");
        return false;
    }
    walk.note("kept " + shown + " as " + walk.keptShown + platform::toUtf8(relative) +
              ": its folder became a file in this version");
    return true;
}

// Removes the tree at `path` (`relative` below the folder that was moved aside, shown
// as `shown`) without following a link out of it; true when it is gone.
bool removeTree(const std::wstring& path, const std::wstring& relative, const std::string& shown,
                const TreeWalk& walk) {
    for (const platform::FolderEntry& entry : platform::folderEntries(path)) {
        const std::wstring inner = path + L"/" + entry.name;
        const std::wstring innerRelative = relative + L"/" + entry.name;
        const std::string innerShown = shown + "/" + platform::toUtf8(entry.name);
        if (entry.isFolder) {
            removeTree(inner, innerRelative, innerShown, walk);
            continue;
        }
        if (!walk.installed.contains(slashed(innerShown))) {
            keepPlayerFile(inner, innerRelative, innerShown, walk);
            continue;
        }
        // A link to a folder is removed as a folder where the system says so.
        if (!platform::removeFile(inner) && !platform::removeDirectory(inner)) {
            continue;
        }
        walk.note("removed " + innerShown + ": its folder became a file in this version");
    }
    return platform::removeDirectory(path) ||
           platform::fileKind(path) == platform::FileKind::Missing;
}

}  // namespace

std::wstring asidePath(const std::wstring& target) {
    return target + ASIDE_STAGING_SUFFIX;
}

bool moveAside(const std::wstring& target) {
    const std::wstring aside = asidePath(target);
    if (platform::fileKind(aside) != platform::FileKind::Missing) {
        return false;
    }
    return platform::renameFile(target, aside);
}

AsideSettled settleAside(const std::wstring& gameDir, const std::string& listedPath, RunLog* log) {
    const std::wstring target = gameDir + L"/" + toWide(listedPath);
    const std::wstring aside = asidePath(target);
    const platform::FileKind kind = platform::fileKind(aside);
    if (kind == platform::FileKind::Missing) {
        return AsideSettled::Removed;
    }
    if (platform::fileKind(target) == platform::FileKind::Missing &&
        platform::renameFile(aside, target)) {
        return AsideSettled::PutBack;
    }
    // A file, a link (never what it leads to) or an empty folder goes at once; only a
    // folder that is none of those is walked.
    if (platform::removeFile(aside) || platform::removeDirectory(aside)) {
        return AsideSettled::Removed;
    }
    if (kind != platform::FileKind::Directory) {
        return AsideSettled::NotRemoved;
    }
    std::unordered_set<std::string> installed;
    for (const std::string& path : readInstallRecord(gameDir)) {
        installed.insert(slashed(path));
    }
    const TreeWalk walk{std::move(installed), target + KEPT_FOLDER_SUFFIX,
                        listedPath + platform::toUtf8(KEPT_FOLDER_SUFFIX), log};
    return removeTree(aside, L"", listedPath, walk) ? AsideSettled::Removed
                                                    : AsideSettled::NotRemoved;
}
