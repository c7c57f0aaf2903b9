// How updating one listed file ended, and what the player is told about it: the
// outcomes of the transfer, the digest check and the unpacking each map to one
// file outcome, and every failed outcome to one error text and one side.
#pragma once

#include <optional>
#include <string>

#include "network/http_transfer.h"
#include "update/download/unpack.h"
#include "update/game_dir/staging.h"
#include "update/servers/mirror_set.h"

enum class FileOutcome {
    Updated,
    DownloadFailed,
    CopyNotWritable,
    CopyNotReadable,
    DigestMismatch,
    NotAsListed,
    BrokenArchive,
    NotUnpacked,
    NotReplaced,  // checked, but the installed file could not be replaced
    InTheWay,     // a file or folder at a name the new version needs could not move aside
    Stopped,      // the run stopped before the file was obtained; nothing to report
};

// Where a problem was caused: on this computer or by the server and the network.
enum class ProblemSide { Server, Local };

// What a failed file shows in the problem report, and whose fault it was.
struct FileVerdict {
    const wchar_t* errorText;
    ProblemSide side;
};

// The verdict on a failed outcome; none for `Updated`.
std::optional<FileVerdict> verdictFor(FileOutcome outcome);

// A short English name of `outcome` for the run's log.
const char* outcomeName(FileOutcome outcome);

// The file outcome of a finished transfer: `Updated` when it completed; a body longer
// than listed counts as a digest that does not match.
FileOutcome transferOutcome(const TransferResult& result);

// The file outcome of a finished unpacking: `Updated` when it matched the list.
FileOutcome unpackOutcome(UnpackOutcome outcome);

// The file outcome of putting a staged file in place.
FileOutcome commitOutcome(CommitResult result);

// The outcome of comparing the download's digest `digestHex` with the listed one
// (which must be lower case); none when they are the same and the unpacking decides.
std::optional<FileOutcome> digestOutcome(const std::string& listed, const std::string& digestHex);

// What an outcome on one mirror shows of that mirror: a failed download counts against
// it, bytes other than the tree's make it wrong, anything else is this computer's.
MirrorResult mirrorResultOf(FileOutcome outcome);
