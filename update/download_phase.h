// The workers of a download phase: the marked files, taken in list order by as many
// workers as run, each over a connection of its own. Each file is obtained through
// the one door (update/entry_fetch.h) and then moved over its target.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "update/file_outcome.h"
#include "update/overlap_order.h"
#include "update/shown_file.h"

class ChunkRun;
class StagingJournal;
struct EntryFetchTools;
struct PatchEntry;

// Each download is unpacked as it arrives; its compressed copy is kept only so that a
// killed run can continue it. The copy is held in memory up to this size (or for the
// hold time of the transfer limits) before it is written: most files complete within
// that and never reach the disk compressed, while a large or slow one is on the disk
// in time to be continued. Many connections share a budget, so memory use stays
// bounded.
constexpr std::int64_t HELD_DOWNLOAD_BYTES = 4 * 1024 * 1024;
constexpr std::int64_t HELD_DOWNLOADS_BUDGET = 32 * 1024 * 1024;
// How many workers run when the downloads are streams of one HTTP/2 connection: enough
// streams in flight to hide the round trips of small files.
constexpr std::int32_t MULTIPLEXED_WORKERS = 48;

class DownloadPhase {
public:
    // With `chunks`, files that have a chunk index are rebuilt from their changed chunks.
    DownloadPhase(UpdateStatus& status, StagingJournal& journal, const std::string& patchBase,
                  std::vector<PatchEntry*> files, const TransferLimits& limits,
                  ChunkRun* chunks = nullptr);

    // Runs `workers` workers, the first on this thread, and waits for all of them;
    // returns one outcome per file. Fewer run when the system cannot start a thread.
    // When the texts came over HTTP/2, the pool has at least the default number of
    // connections and nothing held the count below it, MULTIPLEXED_WORKERS run
    // instead, as streams of one connection.
    const std::vector<FileOutcome>& run(ConnectionPool& connections, std::int32_t workers);

private:
    const std::vector<FileOutcome>& runWorkers(ConnectionPool& connections, std::int32_t workers);
    void work(HttpConnection& connection);
    FileOutcome updateFile(std::size_t index, const EntryFetchTools& tools);

    UpdateStatus& status;
    StagingJournal& journal;
    const std::string& patchBase;
    const std::vector<PatchEntry*> files;
    const TransferLimits& limits;
    ChunkRun* chunks;
    std::vector<FileOutcome> outcomes;  // one per file, each written by one worker
    std::atomic<std::size_t> next{0};
    OverlapOrder order;
    ShownFile shown;
    std::int64_t heldBytes = 0;
};
