/*
 * Runs one download phase, from the marked entries to the counts of failures. The status is reset
 * first, then the worker counts are derived from connections, files and disk space. The journal
 * and the optional chunk run are built before the phase that uses them, and so outlive it. `files`
 * and the phase's outcomes share their indexes, which is how each result finds its entry again.
 */
#include "update/download/download.h"

#include <algorithm>

#include "update/download/chunk_run.h"
#include "update/download/download_phase.h"
#include "update/download/file_outcome.h"
#include "update/download/free_space.h"
#include "update/game_dir/staging.h"

namespace {

// Outcomes without a verdict leave the entry unmarked and uncounted. A local failure counts in
// both fields: two server failures and a local one give 3 `problems` and 1 `localProblems`.
void recordFailure(ListEntry& entry, FileOutcome outcome, DownloadResult& result) {
    const std::optional<FileVerdict> verdict = verdictFor(outcome);
    if (!verdict) {
        return;
    }
    entry.failed = true;
    entry.errorText = verdict->errorText;
    ++result.problems;
    result.localProblems += verdict->side == ProblemSide::Local ? 1 : 0;
}

// The entries the local check marked, their failures of an earlier phase forgotten.
std::vector<ListEntry*> markedFiles(std::vector<ListEntry>& entries) {
    // These point into `entries`, so that vector must not be resized while they are in use.
    std::vector<ListEntry*> files;
    for (ListEntry& entry : entries) {
        entry.failed = false;
        if (entry.needsUpdate) {
            files.push_back(&entry);
        }
    }
    return files;
}

std::vector<std::string> listedPaths(const std::vector<ListEntry>& entries) {
    std::vector<std::string> paths;
    for (const ListEntry& entry : entries) {
        paths.push_back(entry.path);
    }
    return paths;
}

}  // namespace

DownloadResult downloadFiles(const DownloadRequest& request, std::vector<ListEntry>& entries,
                             const LocalCheckResult& check, const SpacePlan& space) {
    request.status.filesDone = 0;
    request.status.filesTotal = check.toUpdate;
    request.status.bytesDone = 0;
    request.status.bytesTotal = check.bytesToDownload;
    request.status.bytesSaved = 0;
    request.status.state = UpdateState::UpdatingFiles;
    const std::vector<ListEntry*> files = markedFiles(entries);
    // More files at once need room for more staging copies at once.
    const std::int32_t connections = request.connections.size();
    // The tightest bound wins: 8 connections, 3 files and room for 5 give 3 workers.
    const std::int32_t workers = std::min(
        {connections, static_cast<std::int32_t>(files.size()), space.filesAtOnce(connections)});

    // As streams of one connection, more files may be in flight than connections.
    const std::int32_t multiplexed = space.filesAtOnce(MULTIPLEXED_WORKERS);

    StagingJournal journal(request.gameDir, &request.status.runLog);
    journal.protectListed(listedPaths(entries));
    std::optional<ChunkRun> chunks;
    if (!request.chunkList.empty()) {
        // The phase chooses between the two worker counts only when it runs, so the spare space is
        // asked for the larger one.
        const ChunkRunBounds bounds{space.spareBytes(std::max(workers, multiplexed)),
                                    request.limits.stop};
        chunks.emplace(request.gameDir, request.chunkList, files,
                       formerGameFiles(request.gameDir, entries), bounds);
    }
    DownloadPhase phase(request.status, journal, request.patchBase, files, request.limits,
                        chunks ? &*chunks : nullptr, request.mirrors);
    // With no marked file `workers` is 0; it is raised to 1 because the phase divides its memory
    // budget by it.
    const std::vector<FileOutcome>& outcomes =
        phase.run(request.connections, std::max(workers, 1), multiplexed);
    DownloadResult result;
    for (std::size_t index = 0; index < files.size(); ++index) {
        recordFailure(*files[index], outcomes[index], result);
    }
    return result;
}
