#include "update/download/entry_fetch.h"

#include "update/download/archive_fetch.h"
#include "update/download/chunk_fetch.h"
#include "update/download/chunk_run.h"
#include "update/download/list_entry.h"
#include "update/download/range_plan.h"
#include "update/download/shown_file.h"
#include "update/game_dir/staging.h"
#include "update/servers/mirror_set.h"
#include "update/servers/retry_policy.h"
#include "update/status/run_log.h"

namespace {

// The chunk way, when the run has a chunk index for the entry and no killed run left a
// download of its whole copy to continue; none when the whole copy is to be fetched.
std::optional<FileOutcome> obtainByChunks(const FetchContext& tools, std::size_t index,
                                          const ListEntry& entry, StagedFile& staged,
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

// One line of the run's log on how obtaining the whole copy of `entry` from the server
// at `base` ended, and why.
void noteArchiveOutcome(RunLog& log, const std::string& base, const ListEntry& entry,
                        const ArchiveFetch& fetch, FileOutcome outcome, std::int64_t startMs) {
    std::string line = "file " + entry.path + " from " + RunLog::withoutSecrets(base) + ": " +
                       outcomeName(outcome);
    if (!fetch.lastResult().succeeded() && outcome != FileOutcome::Stopped) {
        line += " (" + transferCause(fetch.lastResult()) + ")";
    }
    line += ", " + std::to_string(fetch.bytes()) + " bytes in " + elapsedText(startMs) + ", " +
            std::to_string(fetch.retries()) + " retries";
    log.note(line);
}

// How one attempt on one server ended, whether what it downloaded was cut short by
// the network or a stop, so that another server or the next run may continue it, and
// what arrived of it in how long.
struct Attempt {
    FileOutcome outcome;
    bool cutShort = false;
    Delivery delivery{};
};

Attempt obtainFrom(const FetchContext& tools, std::size_t index, const ListEntry& entry,
                   StagedFile& staged, PartialDownload partial) {
    const std::int64_t startMs = transferClockMs();
    if (const std::optional<FileOutcome> rebuilt =
            obtainByChunks(tools, index, entry, staged, partial)) {
        tools.status.runLog.note("file " + entry.path + ": " + outcomeName(*rebuilt) +
                                 " from changed chunks, " + elapsedText(startMs));
        return {*rebuilt};
    }
    ArchiveFetch fetch(tools, entry, staged);
    tools.shown.start(fetch.worker(), index, entry);
    const FileOutcome outcome = fetch.fetch(partial);
    noteArchiveOutcome(tools.status.runLog, tools.patchBase, entry, fetch, outcome, startMs);
    const bool keep = outcome == FileOutcome::DownloadFailed || outcome == FileOutcome::Stopped;
    return {outcome, keep && fetch.cutShort(), {fetch.arrived(), transferClockMs() - startMs}};
}

// Tries the mirrors the set chooses, one after another, until one obtains the file or
// the file's failure is not the server's.
Attempt obtainFromMirrors(const FetchContext& tools, std::size_t index, const ListEntry& entry,
                          StagedFile& staged, PartialDownload partial) {
    MirrorSet& mirrors = *tools.mirrors;
    std::vector<std::size_t> tried;
    Attempt attempt{FileOutcome::DownloadFailed};
    while (const std::optional<std::size_t> mirror = mirrors.choose(tried)) {
        tried.push_back(*mirror);
        const TransferLimits limits = triesFor(
            tools.limits, mirrors.anyLeftBesides(tried) ? OtherServers::Left : OtherServers::None);
        const FetchContext here{tools.status,          tools.shown,     tools.connection, limits,
                                mirrors.base(*mirror), tools.heldBytes, tools.chunks};
        attempt = obtainFrom(here, index, entry, staged, partial);
        const MirrorResult result = mirrorResultOf(attempt.outcome);
        if (mirrors.finished(*mirror, result, attempt.delivery) == MirrorStanding::GivenUp) {
            tools.status.runLog.note("server " + RunLog::withoutSecrets(mirrors.base(*mirror)) +
                                     " given up for this run after " +
                                     std::to_string(GIVE_UP_AFTER_FAILED_FILES) +
                                     " files in a row failed");
        }
        if (!anotherMirrorMayHelp(result)) {
            break;
        }
        // The mirrors hold the same copies: what one sent before it was cut off is
        // continued from the next, and the digest judges the whole. Bytes that proved
        // wrong are not.
        partial = attempt.cutShort ? PartialDownload::Claimed : PartialDownload::None;
    }
    return attempt;
}

}  // namespace

FileOutcome obtainEntry(const FetchContext& tools, std::size_t index, const ListEntry& entry,
                        StagedFile& staged, PartialDownload partial) {
    const Attempt attempt = obtainFromMirrors(tools, index, entry, staged, partial);
    // What the network cut short or a stop ended is kept for the next run to continue.
    if (attempt.cutShort) {
        staged.keepDownload();
    }
    if (tools.chunks != nullptr) {
        tools.chunks->obtained(entry);
        if (attempt.outcome == FileOutcome::Updated) {
            // The journal names the previous content before it exists, even after a power cut.
            if (tools.chunks->rowOf(entry) != nullptr) {
                staged.recordDurably();
            }
            tools.chunks->keepPrevious(entry, staged.target());
        }
    }
    return attempt.outcome;
}

void entryReplaced(ChunkRun* chunks, const std::wstring& target) {
    if (chunks != nullptr) {
        chunks->replaced(target);
    }
}
