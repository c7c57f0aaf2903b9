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
};

// Whether a run may replace the launcher itself; the operator tool never does.
enum class SelfUpdate { Allowed, Skipped };

class Updater {
public:
    // Sets up the status and removes a launcher backup left in `gameDir` by an
    // earlier self-update. With `trustedKeys`, a run uses a manifest and a file list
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
    void setLimits(const RunLimits& newLimits) { limits = newLimits; }

    // One whole update run; true when it ended in state Finished.
    bool runUpdate(std::string serverAddress, SelfUpdate selfUpdate = SelfUpdate::Allowed);

    std::int32_t readInstalledVersion(std::wstring gameDir);
    bool fetchManifest(std::string patchRoot, UpdateManifest& manifest);
    void updateLauncher(std::wstring gameDir, std::string patchRoot, std::string launcherChecksum);
    std::string fetchPatchList(std::string patchBase);
    std::vector<PatchEntry> parsePatchList(const std::string& text);
    LocalCheckResult checkLocalFiles(const std::wstring& gameDir, std::vector<PatchEntry>& entries);
    DownloadResult downloadFiles(const std::wstring& gameDir, const std::string& patchBase,
                                 std::vector<PatchEntry>& entries, std::int32_t toUpdate,
                                 std::int64_t bytesToDownload);
    bool reportProblems(const std::vector<PatchEntry>& entries, std::wstring heading);
    bool waitForAnswer(std::wstring text);
    // True when no key is trusted, or when the signature file beside the text at
    // `textAddress` holds a trusted key's signature of `message`.
    bool signatureAccepted(const std::string& textAddress, const std::string& message);

    const std::wstring& gameDir() const { return directory; }

private:
    bool runSteps(const std::string& serverAddress, SelfUpdate selfUpdate);
    // The first connection of the current run, for its texts; none outside a run.
    HttpConnection* textConnection() const;

    std::wstring directory;
    TrustedKeys trustedKeys;
    std::int32_t connectionCount = DEFAULT_CONNECTIONS;
    RunLimits limits;
    // The connections of the current run; none outside a run.
    ConnectionPool* activeConnections = nullptr;
};
