#include "update/game_dir/set_aside.h"

#include "foundation/paths.h"
#include "platform/disk.h"
#include "platform/system.h"
#include "update/format/launcher_files.h"
#include "update/status/run_log.h"

namespace {

// Removes the tree at `path`, named `shown` in the log, without following a link out
// of it; true when it is gone.
bool removeTree(const std::wstring& path, const std::string& shown, RunLog* log) {
    for (const platform::FolderEntry& entry : platform::folderEntries(path)) {
        const std::wstring inner = path + L"/" + entry.name;
        const std::string innerShown = shown + "/" + platform::toUtf8(entry.name);
        if (entry.isFolder) {
            removeTree(inner, innerShown, log);
            continue;
        }
        // A link to a folder is removed as a folder where the system says so.
        if (!platform::removeFile(inner) && !platform::removeDirectory(inner)) {
            continue;
        }
        if (log != nullptr) {
            log->note("removed " + innerShown + ": its folder became a file in this version");
        }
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
    return removeTree(aside, listedPath, log) ? AsideSettled::Removed : AsideSettled::NotRemoved;
}
