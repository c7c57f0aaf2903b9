#include "update/patch_list.h"

#include "update/file_list.h"
#include "update/updater.h"

namespace {

PatchEntry entryOf(ListedFile file) {
    PatchEntry entry;
    entry.path = std::move(file.path);
    entry.size = file.size;
    entry.compressedSize = file.compressedSize;
    entry.crc = std::move(file.crc);
    entry.sha256 = std::move(file.sha256);
    return entry;
}

}  // namespace

std::vector<PatchEntry> Updater::parsePatchList(const std::string& text) {
    status.bytesDone.store(0);
    status.bytesTotal.store(0);
    std::vector<PatchEntry> entries;
    // Every sum of the listed sizes stays within this total, which stays in range.
    std::int64_t listedBytes = 0;
    for (const std::string& line : listLines(text)) {
        std::optional<ListedFile> file = parseUsableListLine(line);
        if (file && file->size + file->compressedSize <= INT64_MAX - listedBytes) {
            listedBytes += file->size + file->compressedSize;
            // The best-case amount of data the local check will read.
            status.bytesTotal.fetch_add(file->size);
            entries.push_back(entryOf(std::move(*file)));
        }
    }
    return entries;
}
