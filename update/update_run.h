// The context of one update run: what every step of the run works with, made when the
// run starts and gone when it ends.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "network/http_transfer.h"
#include "platform/file_lock.h"
#include "update/format/chunk_list.h"
#include "update/format/signature.h"
#include "update/servers/mirror_probe.h"
#include "update/status/update_status.h"

class MirrorSet;

// How long the worker sleeps between two looks at the answer to a problem report.
constexpr std::chrono::milliseconds REPORT_WAIT_STEP{100};

// The time limits of a run. The product keeps the defaults; tests shorten them.
struct RunLimits {
    TransferLimits transfer{};
    std::chrono::milliseconds reportWaitStep = REPORT_WAIT_STEP;
    std::chrono::milliseconds mirrorProbeWait = MIRROR_PROBE_WAIT;
};

struct UpdateRun {
    // The game directory, the status the run publishes, and the keys and limits of
    // the Updater that runs it.
    const std::wstring& gameDir;
    UpdateStatus& status;
    const TrustedKeys& trustedKeys;
    const RunLimits& limits;
    // One connection per parallel transfer, open from the run's first text to its last
    // file; the first also carries the texts fetched one after another. Texts asked of
    // several servers at once, or beside another text, go over connections of their
    // own.
    ConnectionPool connections;
    // The lock on the game directory the run holds, if any; a self-update lets it go
    // before it starts the new launcher.
    platform::FileLock* directoryLock = nullptr;

    // The rows of the version's chunk list, once fetched; none when the files come
    // whole.
    std::vector<ChunkListEntry> chunkList{};

    // The servers the files of the run's version come from, once chosen; none when the
    // run knows only one.
    MirrorSet* mirrors = nullptr;

    HttpConnection& textConnection() { return connections.at(0); }
};
