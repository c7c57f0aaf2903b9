/*
 * Downloads two small server texts into memory, each under its own size limit. The manifest must
 * pass the transfer, the signature check and the parser, in that order, before its values are
 * copied out and the launcher's size is put in the status. The news is only widened, and a failed
 * download gives an empty text.
 */
#include "update/manifest.h"

#include <sstream>
#include <stdexcept>

#include "foundation/config_parser.h"
#include "foundation/http_transfer.h"
#include "foundation/paths.h"
#include "update/installed_version.h"
#include "update/update_run.h"
#include "update/updater.h"

bool Updater::fetchManifest(UpdateRun& run, std::string patchRoot, UpdateManifest& manifest) {
    status.enter(UpdateState::CheckingForUpdates, L"Checking for updates...");
    // Reset first, so that an early return leaves no values from a previous fetch.
    manifest = UpdateManifest{};
    std::string body;
    if (!HttpTransfer::downloadToMemory(patchRoot + "/latest.txt", body,
                                        textLimits(MANIFEST_MAX_BYTES), &run.textConnection(),
                                        run.limits.transfer)
             .succeeded()) {
        return false;
    }
    // The signed message is built from the body as downloaded, so this comes before parsing. The
    // flag lets the caller tell a refused signature from a failed download or a parse error, which
    // also return false.
    if (!signatureAccepted(run, patchRoot + "/latest.txt",
                           signedMessage(SignedRole::Manifest, 0, body))) {
        manifest.signatureRefused = true;
        return false;
    }
    std::istringstream text(body);
    ConfigDocument document(text);
    try {
        document.parse();
    } catch (const std::runtime_error&) {
        // Nothing of a malformed manifest is trusted, not even the keys before the fault.
        return false;
    }
    // Only keys before the first section header count.
    const ConfigSection& root = document.root;
    manifest.gameVersion = parseIntOrZero(root.value("game_version"));
    manifest.launcherVersion = parseIntOrZero(root.value("launcher_version"));
    manifest.launcherChecksum = root.value("launcher_checksum");
    status.fileBytesTotal = parseSizeOrZero(root.value("launcher_size"));
    // A manifest may name how many update servers there are; this launcher knows one.
    [[maybe_unused]] const std::int32_t updateServers =
        parseIntOrZero(root.value("update_servers"));
    status.currentFile.set(L"Launcher Update");
    return true;
}

std::wstring fetchNews(std::string patchRoot, HttpConnection* connection) {
    std::string body;
    if (!HttpTransfer::downloadToMemory(patchRoot + "/news.txt", body, textLimits(NEWS_MAX_BYTES),
                                        connection)
             .succeeded()) {
        return {};
    }
    return toWide(body);
}
