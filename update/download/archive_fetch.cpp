/*
 * Downloads a file's compressed copy, feeding each block to the digest and the unpacker as it
 * arrives, so neither needs a second pass. A try either starts at byte 0 or first replays the
 * partial file from the disk through both and then asks for the rest. The digest, the unpacker and
 * the byte counts must describe the same bytes, which is why they are reset together before
 * another try.
 */
#include "update/download/archive_fetch.h"

#include "foundation/paths.h"
#include "platform/disk.h"
#include "platform/system.h"
#include "update/download/list_entry.h"
#include "update/download/shown_file.h"
#include "update/download/transfer_fault.h"
#include "update/format/server_files.h"
#include "update/game_dir/staging.h"
#include "update/servers/retry_policy.h"

// For a copy listed with 1000 bytes, a partial of 400 is continued and one of 1000 only verified;
// 0, a negative size or 1001 means fetching it whole.
ResumeStep resumeStep(std::int64_t partialBytes, std::int64_t listedBytes) {
    if (partialBytes <= 0 || partialBytes > listedBytes) {
        return ResumeStep::FetchWhole;
    }
    return partialBytes < listedBytes ? ResumeStep::Continue : ResumeStep::VerifyOnly;
}

ArchiveFetch::ArchiveFetch(const FetchContext& tools, const ListEntry& entry,
                           const StagedFile& staged)
    : tools(tools),
      entry(entry),
      staged(staged),
      address(serverPath({tools.patchBase, copyAddress(entry.path)})) {
    unpacker.emplace(staged.unpacked(), UnpackedFile{entry.size, entry.crc});
}

// Loops until an outcome is final. Only DownloadFailed asks the schedule for another try; a wrong
// digest after a whole fetch is returned at once.
FileOutcome ArchiveFetch::fetch(PartialDownload partial) {
    RetrySchedule schedule(tools.limits, tools.status.runLog, entry.path);
    bool continuing = partial == PartialDownload::Claimed;
    for (;;) {
        const std::optional<FileOutcome> outcome = continuing ? resume() : fetchWhole();
        // Resuming was no use. The switch to a whole fetch does not pass through the schedule, so
        // it costs no retry, and it cannot repeat by itself because fetchWhole gives an outcome
        // each time.
        if (!outcome) {
            discard();
            continuing = false;
            continue;
        }
        const bool again =
            *outcome == FileOutcome::DownloadFailed && schedule.retryAfter(last, lastProgress);
        retryCount = schedule.retries();
        if (!again) {
            return *outcome;
        }
        // The next try starts from the bytes that reached the disk.
        forget();
        // The partial file was kept, so resume reads it again into the fresh digest and unpacker.
        continuing = true;
    }
}

FileOutcome ArchiveFetch::fetchWhole() {
    const FileOutcome fetched = transferOutcome(transfer(0));
    return fetched == FileOutcome::Updated ? verdict() : fetched;
}

// The outcome of continuing the partial download, or none when it is to be fetched
// whole: the partial cannot be read, the server does not continue it, or the whole
// does not have the listed digest.
std::optional<FileOutcome> ArchiveFetch::resume() {
    const std::int64_t offset = platform::fileSize(staged.download());
    const ResumeStep step = resumeStep(offset, entry.compressedSize);
    if (step == ResumeStep::FetchWhole) {
        return std::nullopt;
    }
    // The digest and the unpacker need every byte from the start, so the bytes on the disk go
    // through them before new ones are added. If reading fails midway, the caller's discard drops
    // what was absorbed.
    const bool readWhole = readFileInBlocks(
        staged.download(),
        [this](const unsigned char* data, std::size_t size) { absorb(data, size); });
    if (!readWhole) {
        return std::nullopt;
    }
    // Counts the bytes from the disk as done; the transfer below then covers the rest, 600 bytes
    // for a partial of 400 out of 1000.
    counted(offset);
    if (step == ResumeStep::Continue) {
        const TransferResult result = transfer(offset);
        // The server did not honour the range, so its answer cannot be joined to the partial.
        if (result.outcome == TransferOutcome::RangeIgnored) {
            return std::nullopt;
        }
        if (!result.succeeded()) {
            return transferOutcome(result);
        }
    }
    const FileOutcome outcome = verdict();
    // The old partial may be what was wrong, so a mismatch here leads to a whole fetch instead of
    // a failure.
    if (outcome == FileOutcome::DigestMismatch) {
        return std::nullopt;
    }
    return outcome;
}

TransferResult ArchiveFetch::transfer(std::int64_t offset) {
    std::atomic<std::int64_t> received{0};
    const FileDownload download{&received,
                                &tools.status.bytesDone,
                                entry.compressedSize - offset,
                                [this](const char* data, std::size_t size) {
                                    absorb(data, size);
                                    fileBytes += static_cast<std::int64_t>(size);
                                    arrivedBytes += static_cast<std::int64_t>(size);
                                    tools.shown.report(this, fileBytes);
                                },
                                &tools.connection,
                                offset,
                                tools.heldBytes,
                                tools.limits};
    // arrivedBytes runs on across tries, so only the difference tells whether this one brought
    // anything.
    const std::int64_t arrivedBefore = arrivedBytes;
    const TransferResult result =
        HttpTransfer::downloadToFile(address, staged.download(), download);
    showTransferFault(result, staged.download());
    // The transfer adds to the shared counter itself; this keeps the file's own part of it, for
    // forget to subtract.
    phaseBytes += received.load();
    last = result;
    lastProgress = arrivedBytes > arrivedBefore ? TryProgress::Some : TryProgress::None;
    return result;
}

// Bytes of the download, in order: hashed and unpacked.
void ArchiveFetch::absorb(const void* data, std::size_t size) {
    digest->add(data, size);
    unpacker->add(data, size);
}

// The digest decides first: the unpacker's result is asked for only if the compressed bytes are
// the listed ones.
FileOutcome ArchiveFetch::verdict() {
    const std::optional<FileOutcome> digestFailure =
        digestOutcome(entry.sha256, digest->hexDigest());
    return digestFailure ? *digestFailure : unpackOutcome(unpacker->finish());
}

void ArchiveFetch::counted(std::int64_t bytes) {
    tools.status.bytesDone.fetch_add(bytes);
    phaseBytes += bytes;
    fileBytes += bytes;
    tools.shown.report(this, fileBytes);
}

// Forgets what was taken in of the partial download: its digest, what was unpacked from
// it and its place in the counts. The bytes on the disk stay.
void ArchiveFetch::forget() {
    // Takes back exactly this file's share of the total. If 500 bytes are on the disk, the next
    // resume adds those 500 again, so they are not counted twice.
    tools.status.bytesDone.fetch_sub(phaseBytes);
    phaseBytes = 0;
    fileBytes = 0;
    tools.shown.report(this, 0);
    digest.emplace();
    // emplace destroys the old unpacker before it makes the new one for the same staging file.
    unpacker.emplace(staged.unpacked(), UnpackedFile{entry.size, entry.crc});
}

// Forgets the partial download, its bytes on the disk too.
void ArchiveFetch::discard() {
    forget();
    // Also makes the next try start from nothing, since no bytes are left to continue from.
    platform::removeFile(staged.download());
}
