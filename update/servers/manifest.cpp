#include "update/servers/manifest.h"

#include "foundation/paths.h"
#include "network/http_transfer.h"
#include "update/format/manifest_format.h"
#include "update/format/server_files.h"
#include "update/servers/retry_policy.h"
#include "update/update_run.h"
#include "update/updater.h"

bool Updater::fetchManifest(UpdateRun& run, std::string patchRoot, UpdateManifest& manifest) {
    status.enter(UpdateState::CheckingForUpdates, CHECKING_TEXT);
    if (!readManifestAt(run, run.textConnection(), patchRoot, run.limits.transfer, manifest)) {
        return false;
    }
    showManifest(manifest);
    return true;
}

bool Updater::readManifestAt(UpdateRun& run, HttpConnection& connection,
                             const std::string& patchRoot, const TransferLimits& limits,
                             UpdateManifest& manifest) {
    manifest = UpdateManifest{};
    std::string body;
    const std::string address = serverPath({patchRoot, MANIFEST_NAME});
    if (!downloadTextWithRetries(address, body, textLimits(MANIFEST_MAX_BYTES), &connection, limits,
                                 run.status.runLog)
             .succeeded()) {
        return false;
    }
    if (!signatureAccepted(run, connection, address,
                           signedMessage(SignedRole::Manifest, 0, body))) {
        manifest.signatureRefused = true;
        return false;
    }
    const ManifestReading reading = parseManifest(body);
    if (!reading.fields) {
        return false;
    }
    static_cast<ManifestFields&>(manifest) = *reading.fields;
    return true;
}

void Updater::showManifest(const UpdateManifest& manifest) {
    status.fileBytesTotal = manifest.launcherSize;
    status.currentFile.set(L"Launcher Update");
}

std::string fetchNewsBytes(const std::string& patchRoot, HttpConnection* connection,
                           const TransferLimits& limits) {
    std::string body;
    // News is not worth a note in the run's log.
    RunLog unnoted;
    if (!downloadTextWithRetries(serverPath({patchRoot, NEWS_NAME}), body,
                                 textLimits(NEWS_MAX_BYTES), connection, limits, unnoted)
             .succeeded()) {
        return {};
    }
    return body;
}

std::wstring fetchNews(std::string patchRoot, HttpConnection* connection,
                       const TransferLimits& limits) {
    return toWide(fetchNewsBytes(patchRoot, connection, limits));
}
