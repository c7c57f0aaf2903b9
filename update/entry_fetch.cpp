#include "update/entry_fetch.h"

#include "update/archive_fetch.h"
#include "update/chunk_fetch.h"
#include "update/chunk_run.h"
#include "update/range_plan.h"
#include "update/retry_policy.h"
#include "update/run_log.h"
#include "update/shown_file.h"
#include "update/staging.h"
#include "update/updater.h"

namespace {

// The chunk way, when the run has a chunk index for the entry and no killed run left a
// download of its whole copy to continue; none when the whole copy is to be fetched.
std::optional<FileOutcome> obtainByChunks(const EntryFetchTools& tools, std::size_t index,
                                          const PatchEntry& entry, StagedFile& staged,
                                          PartialDownload partial) {
    const ChunkListEntry* row = tools.chunks != nullptr ? tools.chunks->rowOf(entry) : nullptr;
    if (row == nullptr || partial == PartialDownload::Claimed ||
        !rangesWorthwhile(entry.compressedSize)) {
        return std::nullopt;
    }
    ChunkFetch fetch(tools, entry, staged, *row);
    tools.shown.start(fetch.worker(), index, entry);
    return fetch.fetch();
}

std::string elapsedText(std::int64_t startMs) {
    return std::to_string(transferClockMs() - startMs) + " ms";
}

// One line of the run's log on how obtaining the whole copy of `entry` ended, and why.
void noteArchiveOutcome(RunLog& log, const PatchEntry& entry, const ArchiveFetch& fetch,
                        FileOutcome outcome, std::int64_t startMs) {
    std::string line = "file " + entry.path + ": " + outcomeName(outcome);
    if (!fetch.lastResult().succeeded() && outcome != FileOutcome::Stopped) {
        line += " (" + transferCause(fetch.lastResult()) + ")";
    }
    line += ", " + std::to_string(fetch.bytes()) + " bytes in " + elapsedText(startMs) + ", " +
            std::to_string(fetch.retries()) + " retries";
    log.note(line);
}

}  // namespace

FileOutcome obtainEntry(const EntryFetchTools& tools, std::size_t index, const PatchEntry& entry,
                        StagedFile& staged, PartialDownload partial) {
    const std::int64_t startMs = transferClockMs();
    if (const std::optional<FileOutcome> rebuilt =
            obtainByChunks(tools, index, entry, staged, partial)) {
        tools.status.runLog.note("file " + entry.path + ": " + outcomeName(*rebuilt) +
                                 " from changed chunks, " + elapsedText(startMs));
        return *rebuilt;
    }
    ArchiveFetch fetch(tools, entry, staged);
    tools.shown.start(fetch.worker(), index, entry);
    const FileOutcome outcome = fetch.fetch(partial);
    // What the network cut short or a stop ended is kept for the next run to continue.
    const bool keep = outcome == FileOutcome::DownloadFailed || outcome == FileOutcome::Stopped;
    if (keep && fetch.cutShort()) {
        staged.keepDownload();
    }
    noteArchiveOutcome(tools.status.runLog, entry, fetch, outcome, startMs);
    return outcome;
}
