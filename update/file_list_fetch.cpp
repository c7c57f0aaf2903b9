#include "update/file_list_fetch.h"

#include "network/http_transfer.h"
#include "update/format/file_list.h"
#include "update/format/server_files.h"
#include "update/servers/retry_policy.h"
#include "update/update_run.h"
#include "update/updater.h"

std::vector<ListEntry> Updater::parseFileList(const std::string& text) {
    status.bytesDone.store(0);
    status.bytesTotal.store(0);
    std::vector<ListEntry> entries;
    // Every sum of the listed sizes stays within this total, which stays in range.
    std::int64_t listedBytes = 0;
    for (const std::string& line : listLines(text)) {
        std::optional<ListedFile> file = parseUsableListLine(line);
        if (file && file->size + file->compressedSize <= INT64_MAX - listedBytes) {
            listedBytes += file->size + file->compressedSize;
            // The best-case amount of data the local check will read.
            status.bytesTotal.fetch_add(file->size);
            entries.push_back(ListEntry{std::move(*file), false, false, {}});
        }
    }
    return entries;
}

std::string Updater::fetchFileList(UpdateRun& run, std::string patchBase) {
    status.enter(UpdateState::DownloadingPatchInfo, L"Downloading latest patch info...");
    std::string body;
    if (!downloadTextWithRetries(serverPath({patchBase, FILE_LIST_NAME}), body,
                                 textLimits(LIST_MAX_BYTES), &run.textConnection(),
                                 run.limits.transfer, run.status.runLog)
             .succeeded()) {
        // What arrived before a failure is not a list.
        return {};
    }
    return body;
}
