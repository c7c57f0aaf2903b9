// The update engine: one `Updater` per process, whose steps run on the worker thread
// and publish their progress through `status`.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "network/http_transfer.h"
#include "update/download/download.h"
#include "update/download/list_entry.h"
#include "update/format/signature.h"
#include "update/local_check.h"
#include "update/servers/manifest.h"
#include "update/servers/mirror_probe.h"
#include "update/status/update_status.h"
#include "update/update_run.h"

class SpacePlan;
struct ChunkListEntry;

// Whether a run may replace the launcher itself; the operator tool never does.
enum class SelfUpdate { Allowed, Skipped };

class Updater;

// Makes every run of `updater` from now on share one limit of `bytesPerSecond` over
// all its transfers (the setting: update/game_dir/rate_setting.h).
void limitRuns(Updater& updater, std::int64_t bytesPerSecond);

class Updater {
public:
    // Sets up the status. With `trustedKeys`, a run uses a manifest and a file list
    // only when they are signed by one of them.
    explicit Updater(std::wstring gameDir, TrustedKeys trustedKeys = {});
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    UpdateStatus status;

    // How many files a run downloads at once, each over a connection of its own that
    // stays open for the run: 1 to MAX_CONNECTIONS. Outcomes and their order do not
    // depend on it.
    void setConnections(std::int32_t count);
    // The time limits of the runs to come.
    // Transfers of the runs see the status's stop request through them.
    void setLimits(const RunLimits& newLimits);

    // One whole update run; true when it ended in state Finished. `serverAddress` may
    // name several servers (network/server_address.h): the manifest comes from the
    // first that answers with one that verifies, the files from all of them and the
    // mirrors its tree lists (update/servers/mirror_set.h). The run holds the
    // game directory's lock (update/format/launcher_files.h) throughout; when another run
    // holds it, the run changes nothing and ends in state LocalFilesFailed with
    // DIRECTORY_BUSY_TEXT.
    bool runUpdate(std::string serverAddress, SelfUpdate selfUpdate = SelfUpdate::Allowed);

    // The context of a new run (update/update_run.h): this Updater's game directory,
    // status, keys and limits, and as many connections as set, none open yet.
    UpdateRun beginRun();

    // The steps of a run. Those that talk to the server go over the run's connections.
    std::int32_t readInstalledVersion();
    bool fetchManifest(UpdateRun& run, std::string patchRoot, UpdateManifest& manifest);
    // The manifest under `patchRoot` over `connection` within `limits`, its signature
    // checked; true when it verifies and reads. Touches no status field, so that
    // several servers may be asked at once.
    bool readManifestAt(UpdateRun& run, HttpConnection& connection, const std::string& patchRoot,
                        const TransferLimits& limits, UpdateManifest& manifest);
    // Shows the launcher a manifest offers as the file in progress.
    void showManifest(const UpdateManifest& manifest);
    void updateLauncher(UpdateRun& run, std::string patchRoot, std::string launcherChecksum);
    std::string fetchFileList(UpdateRun& run, std::string patchBase);
    std::vector<ListEntry> parseFileList(const std::string& text);
    // The chunk list of game version `version` at `patchBase`, when the server has one
    // (and, with keys, it is signed); empty otherwise, and files then come whole.
    std::vector<ChunkListEntry> fetchChunkList(UpdateRun& run, const std::string& patchBase,
                                               std::int32_t version);
    LocalCheckResult checkLocalFiles(std::vector<ListEntry>& entries);
    // Downloads the marked entries, as many at once as the run has connections and
    // `space` has room for; `check` tells how many there are and their bytes.
    DownloadResult downloadFiles(UpdateRun& run, const std::string& patchBase,
                                 std::vector<ListEntry>& entries, const LocalCheckResult& check,
                                 const SpacePlan& space);
    bool reportProblems(const std::vector<ListEntry>& entries, std::wstring heading);
    bool waitForAnswer(std::wstring text);
    // True when no key is trusted, or when the signature file beside the text at
    // `textAddress` holds a trusted key's signature of `message`; the signature file
    // comes over `connection`.
    bool signatureAccepted(UpdateRun& run, HttpConnection& connection,
                           const std::string& textAddress, const std::string& message);

private:
    std::wstring directory;
    TrustedKeys trustedKeys;
    std::int32_t connectionCount = DEFAULT_CONNECTIONS;
    RunLimits limits;
};
