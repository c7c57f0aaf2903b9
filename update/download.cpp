/*
 * Runs the download phase for the marked files and turns the outcomes into error texts and problem
 * counts. The progress counters are reset first, then the number of workers is chosen, and
 * DownloadPhase does the transfers with the journal and, if the run has a chunk list, a ChunkRun
 * shared by its workers. Failures are written back into the caller's entries.
 */
#include "update/download.h"

#include <algorithm>

#include "update/chunk_run.h"
#include "update/download_phase.h"
#include "update/file_outcome.h"
#include "update/free_space.h"
#include "update/staging.h"
#include "update/update_run.h"
#include "update/updater.h"

namespace {

// An outcome without a verdict is no problem and leaves the entry untouched. Local problems are
// counted in both totals.
void recordFailure(PatchEntry& entry, FileOutcome outcome, DownloadResult& result) {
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
std::vector<PatchEntry*> markedFiles(std::vector<PatchEntry>& entries) {
    std::vector<PatchEntry*> files;
    for (PatchEntry& entry : entries) {
        entry.failed = false;
        if (entry.needsUpdate) {
            files.push_back(&entry);
        }
    }
    return files;
}

}  // namespace

DownloadResult Updater::downloadFiles(UpdateRun& run, const std::string& patchBase,
                                      std::vector<PatchEntry>& entries,
                                      const LocalCheckResult& check, const SpacePlan& space) {
    run.status.filesDone = 0;
    run.status.filesTotal = check.toUpdate;
    run.status.bytesDone = 0;
    run.status.bytesTotal = check.bytesToDownload;
    run.status.bytesSaved = 0;
    run.status.state = UpdateState::UpdatingFiles;
    // These point into `entries`, which must not be resized until the failures are recorded.
    const std::vector<PatchEntry*> files = markedFiles(entries);
    // More files at once need room for more staging copies at once.
    const std::int32_t connections = run.connections.size();
    // The smallest limit wins: 8 connections, 3 files and space for 2 at once give 2 workers.
    const std::int32_t workers = std::min(
        {connections, static_cast<std::int32_t>(files.size()), space.filesAtOnce(connections)});

    StagingJournal journal(run.gameDir);
    std::optional<ChunkRun> chunks;
    if (!run.chunkList.empty()) {
        chunks.emplace(run.gameDir, run.chunkList, files);
    }
    // Declared after the journal and the chunks it uses, so it is destroyed before them.
    DownloadPhase phase(run.status, journal, patchBase, files, run.limits.transfer,
                        chunks ? &*chunks : nullptr, run.mirrors);
    // With no marked files the minimum above is 0; the phase is still given one worker.
    const std::vector<FileOutcome>& outcomes = phase.run(run.connections, std::max(workers, 1));
    DownloadResult result;
    for (std::size_t index = 0; index < files.size(); ++index) {
        // Outcomes are in the order of `files`, so the same index names the same file.
        recordFailure(*files[index], outcomes[index], result);
    }
    return result;
}
