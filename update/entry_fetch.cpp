#include "update/entry_fetch.h"

#include "update/archive_fetch.h"
#include "update/shown_file.h"
#include "update/staging.h"
#include "update/updater.h"

FileOutcome obtainEntry(const EntryFetchTools& tools, std::size_t index, const PatchEntry& entry,
                        StagedFile& staged, PartialDownload partial) {
    ArchiveFetch fetch(tools, entry, staged);
    tools.shown.start(fetch.worker(), index, entry);
    const FileOutcome outcome = fetch.fetch(partial);
    // What the network cut short is kept for the next run to continue.
    if (outcome == FileOutcome::DownloadFailed && fetch.cutShort()) {
        staged.keepDownload();
    }
    return outcome;
}
