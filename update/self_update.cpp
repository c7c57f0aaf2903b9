#include "update/self_update.h"

#include <cstdlib>

#include "foundation/paths.h"
#include "network/http_transfer.h"
#include "platform/disk.h"
#include "platform/durable_file.h"
#include "platform/system.h"
#include "update/download/transfer_fault.h"
#include "update/format/checksums.h"
#include "update/format/hex_digest.h"
#include "update/format/server_files.h"
#include "update/run_context.h"

void updateLauncher(RunContext& run, const std::string& patchRoot,
                    const std::string& launcherChecksum) {
    run.status.enter(UpdateState::UpdatingLauncher, L"");
    const std::wstring download = run.gameDir + L"/latest_launcher.download";
    const std::wstring backup = launcherBackupPath(run.gameDir);
    const FileDownload transfer{
        &run.status.fileBytesDone, nullptr, MAX_LAUNCHER_BYTES, {}, &run.textConnection(), 0, 0,
        run.limits.transfer};
    const TransferResult result = HttpTransfer::downloadToFile(
        serverPath({patchRoot, NEW_LAUNCHER_NAME}), download, transfer);
    if (!result.succeeded()) {
        showTransferFault(result, download);
        platform::removeFile(download);
        return;
    }
    // Only a digest in the manifest's exact lower-case form is accepted.
    const std::string digest = fileSha256Hex(download);
    if (digest.size() != SHA256_HEX_DIGITS || digest != launcherChecksum) {
        platform::removeFile(download);
        return;
    }
    // The new launcher is on the disk before it takes the old one's name.
    platform::makeExecutable(download);
    const std::wstring executable = exePath();
    if (!platform::flushFileAt(download) ||
        !platform::replaceExecutable(download, executable, backup)) {
        platform::removeFile(download);
        return;
    }
    // The new launcher runs its own update run on this directory: the lock is let go
    // only once it is started, so a launcher that could not be started leaves this run
    // holding the directory as before.
    if (shellExecute(executable, L"-ignoreinstances")) {
        if (run.directoryLock != nullptr) {
            run.directoryLock->release();
        }
        std::exit(0);
    }
    platform::removeFile(executable);
    platform::renameFile(backup, executable);
}

void removeLauncherBackup(const std::wstring& gameDir) {
    platform::removeFile(launcherBackupPath(gameDir));
}

std::wstring launcherBackupPath(const std::wstring& gameDir) {
    return gameDir + L"/old_launcher.bak";
}
