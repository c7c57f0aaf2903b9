// One update run: from asking the server what is current to the final message.
#include <cstdio>

#include "foundation/http_transfer.h"
#include "foundation/paths.h"
#include "update/free_space.h"
#include "update/install_record.h"
#include "update/installed_version.h"
#include "update/manifest.h"
#include "update/server_files.h"
#include "update/staging.h"
#include "update/updater.h"

namespace {

std::wstring launcherHeading(std::int32_t launcherVersion) {
    char version[32];
    std::snprintf(version, sizeof version, "%.2f", static_cast<float>(launcherVersion) / 100);
    return L"Обновление вашего ланчера до версии " + toWide(version);
}

}  // namespace

bool Updater::runUpdate(std::string serverAddress, SelfUpdate selfUpdate) {
    // The run's connections stay open from its first text to its last file.
    ConnectionPool connections(connectionCount);
    struct InUse {
        Updater& updater;
        ~InUse() { updater.activeConnections = nullptr; }
    } inUse{*this};
    activeConnections = &connections;
    return runSteps(serverAddress, selfUpdate);
}

bool Updater::runSteps(const std::string& serverAddress, SelfUpdate selfUpdate) {
    const std::wstring gameDir = directory;
    const std::string patchRoot = serverPath({serverAddress, PATCH_FOLDER});
    // A download a killed run left unfinished waits for the download phase to go on.
    removeStagingLeftovers(gameDir, PartialDownloads::Keep);
    if (status.newsText.isEmpty()) {
        status.newsText.set(fetchNews(patchRoot, textConnection()));
    }
    const std::int32_t installedVersion = readInstalledVersion(gameDir);
    UpdateManifest manifest;
    const bool manifestRead = fetchManifest(patchRoot, manifest);
    if (manifest.signatureRefused) {
        status.enter(UpdateState::ServerUnreachable,
                     L"The update server's answer could not be verified!");
        return false;
    }

    if (manifestRead && selfUpdate == SelfUpdate::Allowed &&
        manifest.launcherVersion > LAUNCHER_VERSION) {
        status.headerText.set(launcherHeading(manifest.launcherVersion));
        updateLauncher(gameDir, patchRoot, manifest.launcherChecksum);
    }
    if (!manifestRead || manifest.gameVersion <= 0) {
        status.enter(UpdateState::ServerUnreachable, L"Ошибка подключения к серверу обновлений!");
        return false;
    }
    if (!status.fullCheck.load() && installedVersion >= manifest.gameVersion) {
        status.enter(UpdateState::Finished, L"У вас установлена последняя версия игры!");
        return true;
    }

    // Unsigned, the version record is reset before the list is fetched; signed, only
    // once the list is verified, so that a refused list leaves everything as it was.
    const bool signedTexts = !trustedKeys.empty();
    if (!signedTexts) {
        writeInstalledVersion(gameDir, 0);
    }
    const std::string patchBase = serverPath({patchRoot, versionFolderName(manifest.gameVersion)});
    const std::string listText = fetchPatchList(patchBase);
    if (signedTexts && !listText.empty()) {
        if (!signatureAccepted(
                serverPath({patchBase, FILE_LIST_NAME}),
                signedMessage(SignedRole::FileList, manifest.gameVersion, listText))) {
            status.enter(UpdateState::PatchInfoFailed,
                         L"The game was not updated:\nThe patch info file could not be verified!");
            return false;
        }
        writeInstalledVersion(gameDir, 0);
    }
    if (listText.empty()) {
        status.enter(UpdateState::PatchInfoFailed,
                     L"Игра не обновлена:\nОшибка загрузки файла с контрольными суммами!");
        return false;
    }
    std::vector<PatchEntry> entries = parsePatchList(listText);
    writeInstallRecord(gameDir, entries);
    if (entries.empty()) {
        status.enter(UpdateState::PatchInfoFailed,
                     L"The game was not updated and might not work properly:\n"
                     L"Corrupted patch info file!");
        return false;
    }

    const LocalCheckResult check = checkLocalFiles(gameDir, entries);
    if (check.notCheckable != 0 &&
        !reportProblems(entries, L"Following files could not be checked:\n")) {
        status.enter(UpdateState::CheckFailed,
                     L"The game was not updated and might not work properly:\n"
                     L"Some local files could not be checked!");
        return false;
    }
    if (check.toUpdate == 0) {
        removeStagingLeftovers(gameDir);
        if (check.notCheckable != 0) {
            status.enter(UpdateState::CheckFailed,
                         L"The game was not updated and might not work properly:\n"
                         L"No local files to update, but some could not be checked!");
            return false;
        }
        status.enter(UpdateState::Finished, L"All files have been checked and are up to date!");
        writeInstalledVersion(gameDir, manifest.gameVersion);
        return true;
    }

    if (const std::optional<SpaceShortage> shortage = findSpaceShortage(gameDir, entries)) {
        status.enter(UpdateState::LocalFilesFailed,
                     L"The game was not updated and might not work properly:\n"
                     L"Not enough disk space: " +
                         megabytesText(shortage->neededBytes) + L" needed, " +
                         megabytesText(shortage->availableBytes) + L" free.");
        return false;
    }
    const DownloadResult download =
        downloadFiles(gameDir, patchBase, entries, check.toUpdate, check.bytesToDownload);
    if (download.localProblems != 0) {
        reportProblems(entries, L"Following files could not be updated:\n");
        status.enter(UpdateState::LocalFilesFailed,
                     L"The game was not updated and might not work properly:\n"
                     L"Some files had local issues. They might be in use or you don't have "
                     L"access to them.");
        return false;
    }
    if (download.problems != 0) {
        reportProblems(entries, L"Following files could not be updated:\n");
        status.enter(UpdateState::DownloadFailed,
                     L"The game was not updated and might not work properly:\n"
                     L"Some files had download issues.");
        return false;
    }
    status.enter(UpdateState::Finished, L"All files have been successfully updated!");
    writeInstalledVersion(gameDir, manifest.gameVersion);
    return true;
}
