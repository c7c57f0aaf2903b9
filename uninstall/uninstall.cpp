#include "uninstall/uninstall.h"

#include "foundation/listed_path.h"
#include "foundation/paths.h"
#include "platform/file_lock.h"
#include "platform/system.h"
#include "update/format/launcher_files.h"
#include "update/game_dir/accepted_version.h"
#include "update/game_dir/install_record.h"
#include "update/game_dir/installed_version.h"
#include "update/game_dir/staging.h"
#include "update/status/run_log.h"

namespace {

// Removes the recorded file, its compressed copy and staging files, and its parent
// directories from the deepest up, each only if it is empty.
void removeRecordedFile(const std::wstring& gameDir, const std::wstring& relative) {
    const std::wstring file = gameDir + L"\\" + relative;
    platform::removeFile(file);
    platform::removeFile(file + L".gz");
    removeStagingFiles(file);
    for (std::size_t end = lastSeparator(relative); end != std::wstring::npos && end > 0;
         end = lastSeparator(relative.substr(0, end))) {
        platform::removeDirectory(gameDir + L"\\" + relative.substr(0, end));
    }
}

}  // namespace

UninstallOutcome runUninstall(const std::wstring& gameDir) {
    // An update run working on the directory would bring files back or lose its own.
    platform::FileLock lock(directoryLockPath(gameDir));
    if (lock.state() == platform::LockState::Busy) {
        return UninstallOutcome::DirectoryBusy;
    }
    removeStagingLeftovers(gameDir);
    for (const std::string& line : readInstallRecord(gameDir)) {
        if (isSafeRelativePath(line)) {
            removeRecordedFile(gameDir, toWide(line));
        }
    }
    platform::removeFile(settingsFilePath(gameDir));
    platform::removeFile(acceptedVersionPath(gameDir));
    platform::removeFile(installRecordPath(gameDir));
    platform::removeFile(runLogPath(gameDir));
    platform::removeFile(olderRunLogPath(runLogPath(gameDir)));
    return UninstallOutcome::Removed;
}
