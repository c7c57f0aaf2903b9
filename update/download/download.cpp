#include "update/download/download.h"

#include <algorithm>
#include <cstdlib>

#include "update/download/chunk_run.h"
#include "update/download/download_phase.h"
#include "update/download/file_outcome.h"
#include "update/download/free_space.h"
#include "update/format/decimal_number.h"
#include "update/game_dir/staging.h"
#include "update/update_run.h"
#include "update/updater.h"

namespace {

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
    std::vector<ListEntry*> files;
    for (ListEntry& entry : entries) {
        entry.failed = false;
        if (entry.needsUpdate) {
            files.push_back(&entry);
        }
    }
    return files;
}

}  // namespace

DownloadResult Updater::downloadFiles(UpdateRun& run, const std::string& patchBase,
                                      std::vector<ListEntry>& entries,
                                      const LocalCheckResult& check, const SpacePlan& space) {
    run.status.filesDone = 0;
    run.status.filesTotal = check.toUpdate;
    run.status.bytesDone = 0;
    run.status.bytesTotal = check.bytesToDownload;
    run.status.bytesSaved = 0;
    run.status.state = UpdateState::UpdatingFiles;
    const std::vector<ListEntry*> files = markedFiles(entries);
    // More files at once need room for more staging copies at once.
    const std::int32_t connections = run.connections.size();
    const std::int32_t workers = std::min(
        {connections, static_cast<std::int32_t>(files.size()), space.filesAtOnce(connections)});

    StagingJournal journal(run.gameDir);
    std::optional<ChunkRun> chunks;
    if (!run.chunkList.empty()) {
        chunks.emplace(run.gameDir, run.chunkList, files);
    }
    DownloadPhase phase(run.status, journal, patchBase, files, run.limits.transfer,
                        chunks ? &*chunks : nullptr, run.mirrors);
    const std::vector<FileOutcome>& outcomes = phase.run(run.connections, std::max(workers, 1));
    DownloadResult result;
    for (std::size_t index = 0; index < files.size(); ++index) {
        recordFailure(*files[index], outcomes[index], result);
    }
    return result;
}

std::optional<std::int32_t> connectionsFromEnvironment() {
    const char* text = std::getenv("TAVRIN_CONNECTIONS");
    if (text == nullptr) {
        return std::nullopt;
    }
    const std::int64_t count = parseSizeOrZero(text);
    if (count < 1 || count > MAX_CONNECTIONS) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(count);
}
