// The update engine: one `Updater` per process, whose steps run on the worker thread
// and publish their progress through `status`.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/http_transfer.h"
#include "update/mirror_probe.h"
#include "update/signature.h"
#include "update/update_status.h"

// The launcher's own version in hundredths (1.01).
constexpr std::int32_t LAUNCHER_VERSION = 101;

// A SHA-256 digest written as lower-case hexadecimal digits is this long.
constexpr std::size_t SHA256_HEX_DIGITS = 64;

// What the manifest says is current; versions are 0 when it could not be read.
struct UpdateManifest {
    std::int32_t gameVersion = 0;
    std::int32_t launcherVersion = 0;
    std::string launcherChecksum;
    // The second after which the manifest is stale (manifest_format.h).
    std::int64_t expiresAt = 0;
    // The size of the launcher it offers.
    std::int64_t launcherSize = 0;
    // Signatures were asked for and the manifest's did not hold: nothing of it is used.
    bool signatureRefused = false;
};

// One file of the patch file list, with the outcome of checking and updating it.
struct PatchEntry {
    std::string path;  // relative to the game directory, as listed
    std::int64_t size = 0;
    std::int64_t compressedSize = 0;
    std::string crc;     // upper case
    std::string sha256;  // at most SHA256_HEX_DIGITS characters
    bool needsUpdate = false;
    bool failed = false;
    std::wstring errorText;
};

struct LocalCheckResult {
    std::int32_t notCheckable = 0;
    std::int32_t toUpdate = 0;
    std::int64_t bytesToDownload = 0;
};

struct DownloadResult {
    std::int32_t problems = 0;
    std::int32_t localProblems = 0;
};

// The last line of a run that stopped because it was asked to.
constexpr const wchar_t* STOPPED_TEXT =
    L"The update was stopped. What was downloaded is kept for the next run.";

// How many files a run downloads at once unless told otherwise, and at most.
constexpr std::int32_t DEFAULT_CONNECTIONS = 8;
constexpr std::int32_t MAX_CONNECTIONS = 32;

// The count of parallel downloads the environment variable TAVRIN_CONNECTIONS asks
// for (a number from 1 to MAX_CONNECTIONS); none when it is unset or not such a number.
std::optional<std::int32_t> connectionsFromEnvironment();

// How long the worker sleeps between two looks at the answer to a problem report.
constexpr std::chrono::milliseconds REPORT_WAIT_STEP{100};

// The time limits of a run. The product keeps the defaults; tests shorten them.
struct RunLimits {
    TransferLimits transfer{};
    std::chrono::milliseconds reportWaitStep = REPORT_WAIT_STEP;
    std::chrono::milliseconds mirrorProbeWait = MIRROR_PROBE_WAIT;
};

class SpacePlan;
struct ChunkListEntry;
struct UpdateRun;

// Whether a run may replace the launcher itself; the operator tool never does.
enum class SelfUpdate { Allowed, Skipped };

// The previous launcher executable a self-update keeps in `gameDir` until the new one
// has shown its window, and its removal then.
std::wstring launcherBackupPath(const std::wstring& gameDir);
void removeLauncherBackup(const std::wstring& gameDir);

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
    // name several servers (foundation/server_address.h): the manifest comes from the
    // first that answers with one that verifies, the files from all of them and the
    // mirrors its tree lists (update/mirror_set.h). The run holds the
    // game directory's lock (update/launcher_files.h) throughout; when another run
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
    std::string fetchPatchList(UpdateRun& run, std::string patchBase);
    std::vector<PatchEntry> parsePatchList(const std::string& text);
    // The chunk list of game version `version` at `patchBase`, when the server has one
    // (and, with keys, it is signed); empty otherwise, and files then come whole.
    std::vector<ChunkListEntry> fetchChunkList(UpdateRun& run, const std::string& patchBase,
                                               std::int32_t version);
    LocalCheckResult checkLocalFiles(std::vector<PatchEntry>& entries);
    // Downloads the marked entries, as many at once as the run has connections and
    // `space` has room for; `check` tells how many there are and their bytes.
    DownloadResult downloadFiles(UpdateRun& run, const std::string& patchBase,
                                 std::vector<PatchEntry>& entries, const LocalCheckResult& check,
                                 const SpacePlan& space);
    bool reportProblems(const std::vector<PatchEntry>& entries, std::wstring heading);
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
