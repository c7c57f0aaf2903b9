#include "update/download/download_phase.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "network/rate_limit.h"
#include "network/transfer_engine.h"
#include "update/download/connections.h"
#include "update/download/entry_fetch.h"
#include "update/download/list_entry.h"
#include "update/game_dir/staging.h"

// A server that speaks HTTP/1.1 gets as many connections through the engine as without it.
static_assert(ENGINE_CONNECTIONS_PER_SERVER == DEFAULT_CONNECTIONS);

namespace {

std::vector<std::string> listedPaths(const std::vector<ListEntry*>& files) {
    std::vector<std::string> paths;
    for (const ListEntry* entry : files) {
        paths.push_back(entry->path);
    }
    return paths;
}

}  // namespace

DownloadPhase::DownloadPhase(UpdateStatus& status, StagingJournal& journal,
                             const std::string& patchBase, std::vector<ListEntry*> files,
                             const TransferLimits& limits, ChunkRun* chunks, MirrorSet* mirrors)
    : status(status),
      journal(journal),
      patchBase(patchBase),
      files(std::move(files)),
      limits(limits),
      chunks(chunks),
      mirrors(mirrors != nullptr ? mirrors
                                 : &onlyServer.emplace(std::vector<std::string>{patchBase})),
      outcomes(this->files.size(), FileOutcome::Updated),
      order(listedPaths(this->files), journal.gameDir()),
      shown(status),
      commits([this](std::size_t index, const std::wstring& target, CommitResult result) {
          committed(index, target, result);
      }) {}

const std::vector<FileOutcome>& DownloadPhase::run(ConnectionPool& connections,
                                                   std::int32_t workers, std::int32_t multiplexed) {
    // A server that answered the texts over HTTP/2 takes the downloads as streams of one
    // connection, so more of them run at once; a count held down by disk space or asked
    // below the default stays.
    std::optional<TransferEngine> engine;
    std::optional<ConnectionPool> streams;
    if (connections.at(0).spokeHttp2() && workers == connections.size() &&
        workers >= DEFAULT_CONNECTIONS && engine.emplace(limits.stop).running()) {
        workers = std::min({MULTIPLEXED_WORKERS, std::max(multiplexed, workers),
                            static_cast<std::int32_t>(files.size())});
        streams.emplace(MULTIPLEXED_WORKERS, &*engine);
    }
    // Under a bandwidth limit, fewer transfers rather than starved ones.
    if (limits.rateLimit) {
        workers = transfersWithinRate(limits.rateLimit->bytesPerSecond(), workers);
    }
    return runWorkers(streams ? *streams : connections, workers);
}

const std::vector<FileOutcome>& DownloadPhase::runWorkers(ConnectionPool& connections,
                                                          std::int32_t workers) {
    heldBytes = std::min(HELD_DOWNLOAD_BYTES, HELD_DOWNLOADS_BUDGET / workers);
    commits.start();
    std::vector<std::thread> threads;
    for (std::int32_t index = 1; index < workers; ++index) {
        try {
            threads.emplace_back([this, &connections, index] { work(connections.at(index)); });
        } catch (const std::system_error&) {
            break;
        }
    }
    work(connections.at(0));
    for (std::thread& thread : threads) {
        thread.join();
    }
    commits.finish();
    return outcomes;
}

void DownloadPhase::work(HttpConnection& connection) {
    const FetchContext tools{status,    shown,     connection, limits,
                             patchBase, heldBytes, chunks,     mirrors};
    for (std::size_t index = next++; index < files.size(); index = next++) {
        order.waitForTurn(index);
        // After a stop no new file is taken.
        if (limits.stop != nullptr && limits.stop->load()) {
            finished(index, FileOutcome::Stopped);
            continue;
        }
        if (const std::optional<FileOutcome> outcome = updateFile(index, tools)) {
            finished(index, *outcome);
        }
    }
}

// Obtains one listed file into staging and hands it to the commits, which replace
// its target with it.
std::optional<FileOutcome> DownloadPhase::updateFile(std::size_t index, const FetchContext& tools) {
    const ListEntry& entry = *files[index];
    auto staged = std::make_unique<StagedFile>(journal, entry.path, entry.sha256);
    const PartialDownload partial = journal.claimPartial(entry.path, entry.sha256)
                                        ? PartialDownload::Claimed
                                        : PartialDownload::None;
    if (!staged->createFolders()) {
        status.runLog.note("file " + entry.path + ": " + outcomeName(FileOutcome::InTheWay));
        return FileOutcome::InTheWay;
    }
    const FileOutcome obtained = obtainEntry(tools, index, entry, *staged, partial);
    if (obtained != FileOutcome::Updated) {
        return obtained;
    }
    commits.add(index, std::move(staged));
    return std::nullopt;
}

// A file that could not be flushed or put in place was not written, as far as the game
// directory is concerned; the log says so after the line on how it was obtained.
void DownloadPhase::committed(std::size_t index, const std::wstring& target, CommitResult result) {
    const FileOutcome outcome = commitOutcome(result);
    if (outcome == FileOutcome::Updated) {
        entryReplaced(chunks, target);
    } else {
        status.runLog.note("file " + files[index]->path + ": " + outcomeName(outcome));
    }
    finished(index, outcome);
}

void DownloadPhase::finished(std::size_t index, FileOutcome outcome) {
    outcomes[index] = outcome;
    order.finished(index);
    if (outcome == FileOutcome::Updated) {
        status.filesDone.fetch_add(1);
    }
}
