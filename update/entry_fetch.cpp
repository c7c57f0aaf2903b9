#include "update/entry_fetch.h"

#include "update/archive_fetch.h"
#include "update/chunk_fetch.h"
#include "update/chunk_run.h"
#include "update/range_plan.h"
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

}  // namespace

FileOutcome obtainEntry(const EntryFetchTools& tools, std::size_t index, const PatchEntry& entry,
                        StagedFile& staged, PartialDownload partial) {
    if (const std::optional<FileOutcome> rebuilt =
            obtainByChunks(tools, index, entry, staged, partial)) {
        return *rebuilt;
    }
    ArchiveFetch fetch(tools, entry, staged);
    tools.shown.start(fetch.worker(), index, entry);
    const FileOutcome outcome = fetch.fetch(partial);
    // What the network cut short is kept for the next run to continue.
    if (outcome == FileOutcome::DownloadFailed && fetch.cutShort()) {
        staged.keepDownload();
    }
    return outcome;
}
