/*
 * Turns the results of the transfer, the digest check and the unpacking into one FileOutcome, and
 * a failed outcome into the text and the side, server or local, to report. The two converters
 * answer Updated for a step that succeeded, while digestOutcome answers with nothing when the
 * digests agree.
 */
#include "update/file_outcome.h"

#include "update/updater.h"

namespace {

struct FailureRow {
    FileOutcome outcome;
    FileVerdict verdict;
};

constexpr FailureRow FAILURES[] = {
    {FileOutcome::DownloadFailed, {L"downloading unsuccessful", ProblemSide::Server}},
    {FileOutcome::CopyNotWritable, {L"downloading unsuccessful", ProblemSide::Local}},
    {FileOutcome::CopyNotReadable, {L"failed to open for verification", ProblemSide::Local}},
    {FileOutcome::DigestMismatch, {L"verification failed", ProblemSide::Server}},
    {FileOutcome::NotAsListed, {L"verification failed", ProblemSide::Server}},
    {FileOutcome::BrokenArchive, {L"failed to decompress", ProblemSide::Server}},
    {FileOutcome::NotUnpacked, {L"failed to decompress", ProblemSide::Local}},
};

}  // namespace

// An outcome without a row, such as Updated or Stopped, has no verdict, so a new kind of failure
// needs a row in FAILURES to be reported.
std::optional<FileVerdict> verdictFor(FileOutcome outcome) {
    for (const FailureRow& row : FAILURES) {
        if (row.outcome == outcome) {
            return row.verdict;
        }
    }
    return std::nullopt;
}

FileOutcome transferOutcome(const TransferResult& result) {
    if (result.succeeded()) {
        return FileOutcome::Updated;
    }
    return result.isLocal() ? FileOutcome::CopyNotWritable : FileOutcome::DownloadFailed;
}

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
        // Leaves the switch for the return below it, which also covers a value outside the
        // enumeration.
        case UnpackOutcome::TargetNotWritable:
            break;
    }
    return FileOutcome::NotUnpacked;
}

std::optional<FileOutcome> digestOutcome(const std::string& listed, const std::string& digestHex) {
    // A digest of another length means the download could not be read through.
    if (digestHex.size() != SHA256_HEX_DIGITS) {
        return FileOutcome::CopyNotReadable;
    }
    // Compared character by character, so `listed` has to be in lower case like the digest.
    if (listed != digestHex) {
        return FileOutcome::DigestMismatch;
    }
    return std::nullopt;
}
