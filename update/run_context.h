// The context of one update run: what the run was started with and what each of its
// steps finds, made when the run starts and gone when it ends. The steps are functions
// over it (updater.h lists them); a step reads what the steps before it found and
// stores what it finds for the steps after it.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "network/http_transfer.h"
#include "platform/file_lock.h"
#include "update/download/download.h"
#include "update/download/list_entry.h"
#include "update/format/chunk_list.h"
#include "update/format/signature.h"
#include "update/servers/manifest.h"
#include "update/servers/manifest_race.h"
#include "update/servers/mirror_probe.h"
#include "update/servers/mirror_set.h"
#include "update/status/update_status.h"

// How long the worker sleeps between two looks at the answer to a problem report.
constexpr std::chrono::milliseconds REPORT_WAIT_STEP{100};
// How long the manifest race waits after the first verified answer for one offering a
// newer version; it ends sooner once every server answered or failed.
constexpr std::chrono::milliseconds MANIFEST_GRACE{1000};

// The time limits of a run. The product keeps the defaults; tests shorten them.
struct RunLimits {
    TransferLimits transfer{};
    std::chrono::milliseconds reportWaitStep = REPORT_WAIT_STEP;
    std::chrono::milliseconds mirrorProbeWait = MIRROR_PROBE_WAIT;
    std::chrono::milliseconds manifestGrace = MANIFEST_GRACE;
};

struct RunContext {
    // What the run was started with: the game directory, the status it publishes (the
    // Updater's, which the window reads), the keys its texts must be signed with, and
    // its time limits.
    const std::wstring gameDir;
    UpdateStatus& status;
    const TrustedKeys trustedKeys;
    const RunLimits limits;
    // One connection per parallel transfer, open from the run's first text to its last
    // file; the first also carries the texts fetched one after another. Texts asked of
    // several servers at once, or beside another text, go over connections of their
    // own.
    ConnectionPool connections;
    // The lock on the game directory the run holds, if any; a self-update lets it go
    // before it starts the new launcher.
    platform::FileLock* directoryLock = nullptr;

    // The patch folders of the configured servers, in their order.
    std::vector<std::string> patchRoots{};
    // The manifest, the server it came from (an index into `patchRoots`, and its
    // patch folder) and how long that server took to answer.
    UpdateManifest manifest{};
    std::size_t textServer = 0;
    std::string patchRoot{};
    std::chrono::milliseconds manifestTime{0};
    // The digest of the news this run fetched and shows; empty when it fetched none.
    std::string newsSha256{};
    // The folder of the offered version on that server, and its file list with the
    // verdict of the local check and of the downloads on each entry.
    std::string patchBase{};
    std::vector<ListEntry> entries{};
    LocalCheckResult check{};
    // The rows of the version's chunk list, once fetched; none when the files come
    // whole.
    std::vector<ChunkListEntry> chunkList{};
    // Every server of the run, when there are several, and the first question to each:
    // the manifest to the configured servers, at once, and a probe to the listed ones.
    // The files come from the mirror set; without one, from `patchBase`.
    std::unique_ptr<MirrorSet> mirrors{};
    std::optional<ManifestRace> race{};
    std::optional<MirrorProbe> probe{};

    HttpConnection& textConnection() { return connections.at(0); }
    // What the downloads of the files under `filesBase` work with.
    DownloadRequest downloadRequest(const std::string& filesBase) {
        return {gameDir, status, limits.transfer, connections, filesBase, chunkList, mirrors.get()};
    }
};
