// Downloading the files the local check marked (`downloadFiles`): the phase's workers
// (download_phase.h) obtain each file through one door (entry_fetch.h), whole or by its changed
// chunks, and its commits (commit_batches.h) move it over its target once it is checked. Every
// failure keeps the old file; what each outcome tells the player is in
// file_outcome.h. This header holds what the rest of the run needs of the phase.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "network/http_transfer.h"
#include "update/download/connections.h"
#include "update/download/list_entry.h"
#include "update/format/chunk_list.h"
#include "update/status/update_status.h"

class MirrorSet;
class SpacePlan;

// How many of the marked files failed, and how many of those for a local reason.
struct DownloadResult {
    std::int32_t problems = 0;
    std::int32_t localProblems = 0;
};

// What a download phase works with, from the run that starts it: the game directory,
// the status it publishes, the run's limits and connections, the folder of the
// version on the server the texts came from, the version's chunk list (none when
// files come whole) and the run's mirror set (none when there is one server).
struct DownloadRequest {
    const std::wstring& gameDir;
    UpdateStatus& status;
    const TransferLimits& limits;
    ConnectionPool& connections;
    const std::string& patchBase;
    const std::vector<ChunkListEntry>& chunkList;
    MirrorSet* mirrors = nullptr;
};

// Downloads the marked entries, as many at once as the request has connections and
// `space` has room for; `check` tells how many there are and their bytes. Each failed
// entry is marked with its error text.
DownloadResult downloadFiles(const DownloadRequest& request, std::vector<ListEntry>& entries,
                             const LocalCheckResult& check, const SpacePlan& space);
