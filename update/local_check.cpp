/*
 * Compares the listed files with those on disk, cheapest test first: existence, then size, then a
 * CRC-32 of the contents. The verdict is left in each checked list entry, while the result adds up
 * the counts and the bytes to fetch. The same status object carries progress out and the stop
 * request in.
 */
#include "update/local_check.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "foundation/paths.h"
#include "platform/disk.h"
#include "platform/system.h"
#include "update/format/checksums.h"

namespace {

// Stand-in total of an item's bar until the file's size is known.
constexpr std::int32_t PLACEHOLDER_TOTAL = 100;

// Counts the compressed size, not the size on disk. For a missing file or one of another size, the
// total is still the placeholder, so the item's bar then shows full at 100 of 100.
void markForDownload(ListEntry& entry, LocalCheckResult& result, UpdateStatus& status) {
    entry.needsUpdate = true;
    ++result.toUpdate;
    result.bytesToDownload += entry.compressedSize;
    status.fileBytesDone.store(PLACEHOLDER_TOTAL);
}

// CRC-32 of the file as eight upper-case hexadecimal digits. A read error or a stop
// ends the reading, so the digest of the part read then does not match.
std::string crcOfContents(std::FILE* file, std::vector<unsigned char>& buffer,
                          UpdateStatus& status) {
    Crc32 crc;
    std::size_t count = 0;
    // The stop flag is tested before each read, so at most one more block follows a stop. With
    // 65536-byte blocks, a file of 150000 bytes comes as 65536, 65536 and 18928, and a read of 0
    // ends the loop.
    while (!status.stopRequested.load() &&
           (count = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        const auto bytes = static_cast<std::int64_t>(count);
        status.fileBytesDone.fetch_add(bytes);
        status.bytesDone.fetch_add(bytes);
        crc.add(buffer.data(), count);
    }
    return crc.hex();
}

void checkEntry(const std::wstring& gameDir, ListEntry& entry, std::vector<unsigned char>& buffer,
                LocalCheckResult& result, UpdateStatus& status) {
    status.fileBytesDone.store(0);
    status.fileBytesTotal.store(PLACEHOLDER_TOTAL);
    const std::wstring relative = toWide(entry.path);
    status.currentFile.set(relative);
    const std::wstring localPath = gameDir + L"/" + relative;

    const platform::FileKind kind = platform::fileKind(localPath);
    if (kind == platform::FileKind::Missing || kind == platform::FileKind::Directory) {
        markForDownload(entry, result, status);
        return;
    }
    std::FILE* file = platform::openFile(localPath, "rb");
    if (file == nullptr) {
        // Not marked for update, so it adds nothing to the bytes to download.
        entry.needsUpdate = false;
        entry.failed = true;
        entry.errorText = FAILED_TO_OPEN_FOR_CHECKING;
        ++result.notCheckable;
        return;
    }
    const std::int64_t size = platform::fileSize(localPath);
    // A different size settles the matter without reading the contents; a negative size counts as
    // different too.
    if (size < 0 || size != entry.size) {
        std::fclose(file);
        markForDownload(entry, result, status);
        return;
    }
    status.fileBytesTotal.store(size);
    const std::string crc = crcOfContents(file, buffer, status);
    std::fclose(file);
    if (crc == entry.crc) {
        entry.needsUpdate = false;
    } else {
        markForDownload(entry, result, status);
    }
    status.filesDone.fetch_add(1);
}

}  // namespace

LocalCheckResult checkLocalFiles(const std::wstring& gameDir, UpdateStatus& status,
                                 std::vector<ListEntry>& entries) {
    status.filesDone.store(0);
    status.filesTotal.store(static_cast<std::int32_t>(entries.size()));
    status.bytesDone.store(0);
    status.enter(UpdateState::CheckingFiles, L"");
    LocalCheckResult result;
    std::vector<unsigned char> buffer(CHECK_BLOCK_SIZE);
    // A stop ends the check at the next block; the run then ends as stopped.
    for (ListEntry& entry : entries) {
        if (status.stopRequested.load()) {
            break;
        }
        checkEntry(gameDir, entry, buffer, result, status);
    }
    return result;
}
