#include "update/download.h"

#include "foundation/http_transfer.h"
#include "foundation/paths.h"
#include "update/checksums.h"
#include "update/staging.h"
#include "update/unpack.h"
#include "update/updater.h"

namespace {

// How updating one file ended.
enum class FileOutcome {
    Updated,
    DownloadFailed,
    CopyNotWritable,
    CopyNotReadable,
    DigestMismatch,
    NotAsListed,
    BrokenArchive,
    NotUnpacked,
};

struct FailureRow {
    FileOutcome outcome;
    const wchar_t* errorText;
    bool local;  // caused on this computer rather than by the server or the network
};

constexpr FailureRow FAILURES[] = {
    {FileOutcome::DownloadFailed, L"downloading unsuccessful", false},
    {FileOutcome::CopyNotWritable, L"downloading unsuccessful", true},
    {FileOutcome::CopyNotReadable, L"failed to open for verification", true},
    {FileOutcome::DigestMismatch, L"verification failed", false},
    {FileOutcome::NotAsListed, L"verification failed", false},
    {FileOutcome::BrokenArchive, L"failed to decompress", false},
    {FileOutcome::NotUnpacked, L"failed to decompress", true},
};

FileOutcome unpackOutcome(UnpackOutcome outcome) {
    switch (outcome) {
        case UnpackOutcome::Unpacked:
            return FileOutcome::Updated;
        case UnpackOutcome::SourceNotReadable:
            return FileOutcome::CopyNotReadable;
        case UnpackOutcome::Broken:
            return FileOutcome::BrokenArchive;
        case UnpackOutcome::NotAsListed:
            return FileOutcome::NotAsListed;
        case UnpackOutcome::TargetNotWritable:
            break;
    }
    return FileOutcome::NotUnpacked;
}

// Fetches the compressed copy into staging, hashing it as it arrives, and compares
// the digest with the list's (which must be lower case).
FileOutcome fetchVerified(UpdateStatus& status, const std::string& patchBase,
                          const PatchEntry& entry, const StagedFile& staged) {
    Sha256 digest;
    const FileDownload download{
        &status.fileBytesDone, &status.bytesDone, entry.compressedSize,
        [&digest](const char* data, std::size_t size) { digest.add(data, size); }};
    const TransferResult result = HttpTransfer::downloadToFile(
        patchBase + "/files/" + entry.path + ".gz", staged.download(), download);
    if (!result.succeeded()) {
        return result.isLocal() ? FileOutcome::CopyNotWritable : FileOutcome::DownloadFailed;
    }
    const std::string hex = digest.hexDigest();
    if (hex.size() != SHA256_HEX_DIGITS) {
        return FileOutcome::CopyNotReadable;
    }
    return entry.sha256 == hex ? FileOutcome::Updated : FileOutcome::DigestMismatch;
}

// Fetches, verifies, unpacks and checks one listed file, then replaces its target.
FileOutcome updateFile(UpdateStatus& status, StagingJournal& journal, const std::string& patchBase,
                       const PatchEntry& entry) {
    StagedFile staged(journal, entry.path);
    staged.createFolders();
    const FileOutcome fetched = fetchVerified(status, patchBase, entry, staged);
    if (fetched != FileOutcome::Updated) {
        return fetched;
    }
    const FileOutcome unpacked = unpackOutcome(
        gunzipFile(staged.download(), staged.unpacked(), UnpackedFile{entry.size, entry.crc}));
    if (unpacked != FileOutcome::Updated) {
        return unpacked;
    }
    return staged.commit() ? FileOutcome::Updated : FileOutcome::NotUnpacked;
}

void recordFailure(PatchEntry& entry, FileOutcome outcome, DownloadResult& result) {
    for (const FailureRow& row : FAILURES) {
        if (row.outcome == outcome) {
            entry.failed = true;
            entry.errorText = row.errorText;
            ++result.problems;
            result.localProblems += row.local ? 1 : 0;
        }
    }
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
    DownloadResult result;
    StagingJournal journal(gameDir);
    for (PatchEntry& entry : entries) {
        entry.failed = false;
        if (!entry.needsUpdate) {
            continue;
        }
        status.fileBytesDone = 0;
        status.fileBytesTotal = entry.compressedSize;
        status.currentFile.set(toWide(entry.path));
        const FileOutcome outcome = updateFile(status, journal, patchBase, entry);
        if (outcome == FileOutcome::Updated) {
            ++status.filesDone;
        } else {
            recordFailure(entry, outcome, result);
        }
    }
    return result;
}
