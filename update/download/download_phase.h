// The workers of a download phase: the marked files, taken in list order by as many
// workers as run, each over a connection of its own. Each file is obtained through
// the one door (update/download/entry_fetch.h) and then handed to the phase's commits
// (update/download/commit_batches.h), which flush it to the disk with others and move it
// over its target. A file counts as done, for the order of overlapping entries and
// for progress, once it replaced its target.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "network/transfer_engine.h"
#include "update/download/commit_batches.h"
#include "update/download/file_outcome.h"
#include "update/download/overlap_order.h"
#include "update/download/shown_file.h"
#include "update/servers/mirror_set.h"

class ChunkRun;
class MirrorSet;
class StagingJournal;
struct FetchContext;
struct ListEntry;

// Each download is unpacked as it arrives; its compressed copy is kept only so that a
// killed run can continue it. The copy is held in memory up to this size (or for the
// hold time of the transfer limits) before it is written: most files complete within
// that and never reach the disk compressed, while a large or slow one is on the disk
// in time to be continued. Many connections share a budget, so memory use stays
// bounded.
constexpr std::int64_t HELD_DOWNLOAD_BYTES = 4 * 1024 * 1024;
constexpr std::int64_t HELD_DOWNLOADS_BUDGET = 32 * 1024 * 1024;
// How many workers run when the downloads are streams of one HTTP/2 connection: one for
// each stream the engine keeps in flight, to hide the round trips of small files.
constexpr std::int32_t MULTIPLEXED_WORKERS = ENGINE_STREAMS;

class DownloadPhase {
public:
    // With `chunks`, files that have a chunk index are rebuilt from their changed chunks;
    // with `mirrors`, each file comes from the mirror they choose instead of `patchBase`;
    // without, `patchBase` stands as the one mirror, so that its failures are counted
    // the same way (update/servers/mirror_set.h).
    DownloadPhase(UpdateStatus& status, StagingJournal& journal, const std::string& patchBase,
                  std::vector<ListEntry*> files, const TransferLimits& limits,
                  ChunkRun* chunks = nullptr, MirrorSet* mirrors = nullptr);

    // Runs `workers` workers, the first on this thread, and waits for all of them;
    // returns one outcome per file. Fewer run when the system cannot start a thread.
    // When the texts came over HTTP/2, the pool has at least the default number of
    // connections and nothing held the count below it, `multiplexed` run instead (at
    // most MULTIPLEXED_WORKERS, as many as the free-space plan lets be in flight), as
    // streams of one connection. Under a bandwidth limit, no more run than the limit
    // feeds well (transfersWithinRate).
    const std::vector<FileOutcome>& run(ConnectionPool& connections, std::int32_t workers,
                                        std::int32_t multiplexed = MULTIPLEXED_WORKERS);

private:
    const std::vector<FileOutcome>& runWorkers(ConnectionPool& connections, std::int32_t workers);
    void work(HttpConnection& connection);
    // The file's outcome, or none when it was handed to the commits.
    std::optional<FileOutcome> updateFile(std::size_t index, const FetchContext& tools);
    void committed(std::size_t index, const std::wstring& target, CommitResult result);
    void finished(std::size_t index, FileOutcome outcome);

    UpdateStatus& status;
    StagingJournal& journal;
    const std::string& patchBase;
    const std::vector<ListEntry*> files;
    const TransferLimits& limits;
    ChunkRun* chunks;
    std::optional<MirrorSet> onlyServer;
    MirrorSet* mirrors;
    std::vector<FileOutcome> outcomes;  // one per file, each written by one thread
    std::atomic<std::size_t> next{0};
    OverlapOrder order;
    ShownFile shown;
    std::int64_t heldBytes = 0;
    CommitBatches commits;  // last, so that it stops before anything it reports to goes
};
