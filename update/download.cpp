#include "update/download.h"

#include <algorithm>

#include "foundation/http_transfer.h"
#include "update/download_phase.h"
#include "update/file_outcome.h"
#include "update/free_space.h"
#include "update/staging.h"
#include "update/updater.h"

namespace {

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

}  // namespace

DownloadResult Updater::downloadFiles(const std::wstring& gameDir, const std::string& patchBase,
                                      std::vector<PatchEntry>& entries, std::int32_t toUpdate,
                                      std::int64_t bytesToDownload) {
    status.filesDone = 0;
    status.filesTotal = toUpdate;
    status.bytesDone = 0;
    status.bytesTotal = bytesToDownload;
    status.state = UpdateState::UpdatingFiles;
    std::vector<PatchEntry*> files;
    for (PatchEntry& entry : entries) {
        entry.failed = false;
        if (entry.needsUpdate) {
            files.push_back(&entry);
        }
    }
    // More files at once need room for more staging copies at once.
    const std::int32_t workers = std::min({connectionCount, static_cast<std::int32_t>(files.size()),
                                           filesThatFitAtOnce(gameDir, entries, connectionCount)});
    ConnectionPool ownConnections(activeConnections != nullptr ? 0 : connectionCount);
    ConnectionPool& connections =
        activeConnections != nullptr ? *activeConnections : ownConnections;

    StagingJournal journal(gameDir);
    DownloadPhase phase(status, journal, patchBase, files, limits.transfer);
    const std::vector<FileOutcome>& outcomes = phase.run(connections, std::max(workers, 1));
    DownloadResult result;
    for (std::size_t index = 0; index < files.size(); ++index) {
        recordFailure(*files[index], outcomes[index], result);
    }
    return result;
}
