/*
 * Translates the results of the steps that obtain a file into one `FileOutcome`, and that outcome
 * into what others need of it. Transfer, digest, unpacking and commit results come in; a text for
 * the player with the side at fault, a phrase for the log or a result for the choice of mirrors
 * goes out. Nothing here keeps state and the failure table is constant, so the workers and the
 * committing thread can call these functions at the same time.
 */
#include "update/download/file_outcome.h"

#include "update/format/hex_digest.h"

namespace {

struct FailureRow {
    FileOutcome outcome;
    FileVerdict verdict;
};

// Outcomes may share a text and still differ in side: "downloading unsuccessful" is the server's
// for `DownloadFailed` but local for `CopyNotWritable`. A new kind of failure needs a row here, or
// `recordFailure` passes over it as if nothing went wrong.
constexpr FailureRow FAILURES[] = {
    {FileOutcome::DownloadFailed, {L"downloading unsuccessful", ProblemSide::Server}},
    {FileOutcome::CopyNotWritable, {L"downloading unsuccessful", ProblemSide::Local}},
    {FileOutcome::CopyNotReadable, {L"failed to open for verification", ProblemSide::Local}},
    {FileOutcome::DigestMismatch, {L"verification failed", ProblemSide::Server}},
    {FileOutcome::NotAsListed, {L"verification failed", ProblemSide::Server}},
    {FileOutcome::BrokenArchive, {L"failed to decompress", ProblemSide::Server}},
    {FileOutcome::NotUnpacked, {L"failed to decompress", ProblemSide::Local}},
    {FileOutcome::NotReplaced, {L"could not replace the installed file", ProblemSide::Local}},
    {FileOutcome::InTheWay,
     {L"a file or folder in its place could not be moved away", ProblemSide::Local}},
};

}  // namespace

std::optional<FileVerdict> verdictFor(FileOutcome outcome) {
    for (const FailureRow& row : FAILURES) {
        if (row.outcome == outcome) {
            return row.verdict;
        }
    }
    // `Updated` and `Stopped` have no row, so a file ended by a stop is not counted as a problem.
    return std::nullopt;
}

const char* outcomeName(FileOutcome outcome) {
    switch (outcome) {
        case FileOutcome::Updated:
            return "obtained and checked";
        case FileOutcome::DownloadFailed:
            return "download failed";
        case FileOutcome::CopyNotWritable:
            return "download could not be stored";
        case FileOutcome::CopyNotReadable:
            return "download could not be read";
        case FileOutcome::DigestMismatch:
            return "digest does not match the list";
        case FileOutcome::NotAsListed:
            return "unpacked file not as listed";
        case FileOutcome::BrokenArchive:
            return "compressed copy is broken";
        case FileOutcome::NotUnpacked:
            return "could not be unpacked or flushed";
        case FileOutcome::NotReplaced:
            return "not updated: the installed file could not be replaced";
        case FileOutcome::InTheWay:
            return "not updated: a file or folder in its place could not be moved aside";
        case FileOutcome::Stopped:
            return "stopped";
    }
    return "unknown";
}

FileOutcome transferOutcome(const TransferResult& result) {
    if (result.succeeded()) {
        return FileOutcome::Updated;
    }
    if (result.outcome == TransferOutcome::Stopped) {
        return FileOutcome::Stopped;
    }
    // A copy longer than listed cannot have the listed digest: its server sent bytes
    // other than the tree's.
    if (result.outcome == TransferOutcome::TooLarge) {
        return FileOutcome::DigestMismatch;
    }
    // Success, a stop and excess length are settled above, so only the remaining failures are
    // split by side.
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
        case UnpackOutcome::TargetNotWritable:
            // Leaves the switch for the return below, which also catches a value outside the
            // enumerators as a local failure.
            break;
    }
    return FileOutcome::NotUnpacked;
}

FileOutcome commitOutcome(CommitResult result) {
    switch (result) {
        case CommitResult::Replaced:
            return FileOutcome::Updated;
        case CommitResult::NotFlushed:
            // A failed flush shares the outcome of an unpacked file that could not be written;
            // both are local failures.
            return FileOutcome::NotUnpacked;
        case CommitResult::NotReplaced:
            return FileOutcome::NotReplaced;
        case CommitResult::InTheWay:
            break;
    }
    return FileOutcome::InTheWay;
}

std::optional<FileOutcome> digestOutcome(const std::string& listed, const std::string& digestHex) {
    // A digest of another length means the download could not be read through.
    if (digestHex.size() != SHA256_HEX_DIGITS) {
        return FileOutcome::CopyNotReadable;
    }
    // The texts are compared exactly, so both must use the same letter case: `ab` and `AB` would
    // count as a mismatch.
    if (listed != digestHex) {
        return FileOutcome::DigestMismatch;
    }
    return std::nullopt;
}

MirrorResult mirrorResultOf(FileOutcome outcome) {
    switch (outcome) {
        case FileOutcome::DownloadFailed:
            return MirrorResult::Failed;
        case FileOutcome::DigestMismatch:
        case FileOutcome::NotAsListed:
        case FileOutcome::BrokenArchive:
            return MirrorResult::WrongBytes;
        // Local failures and a stop land here beside `Updated`, since they say nothing against the
        // server: a copy that could not be stored on this disk is not held against the mirror that
        // sent it.
        default:
            return MirrorResult::Served;
    }
}
