// The one door through which a download phase obtains a listed file: "obtain this
// entry into its staging file". Whatever way a file is obtained, the same checks
// (size, CRC-32, digest) decide, and the caller commits the staged file only when the
// door says `Updated`. There are two ways behind it: the changed chunks by range
// (update/download/chunk_fetch.h), when the run has a chunk index for the file, and the whole
// compressed file (update/download/archive_fetch.h), to which the chunk way falls back once.
#pragma once

#include <cstdint>
#include <string>

#include "network/http_transfer.h"
#include "update/download/file_outcome.h"

class ChunkRun;
class MirrorSet;
class ShownFile;
class StagedFile;
struct ListEntry;
struct UpdateStatus;

// Whether the journal handed over a download a killed run left for this entry.
enum class PartialDownload { None, Claimed };

// What obtaining an entry works with, shared by one worker's files.
struct EntryFetchTools {
    UpdateStatus& status;
    ShownFile& shown;
    HttpConnection& connection;
    const TransferLimits& limits;
    // The server folder of the game version, whose "files/" hold the compressed files.
    const std::string& patchBase;
    // How much of a compressed copy may stay in memory before it is written.
    std::int64_t heldBytes = 0;
    // The chunk way's shared parts; none when every file comes whole.
    ChunkRun* chunks = nullptr;
    // The servers holding the version folder, when the run has several: each file is
    // then fetched from the one they choose, and from another when that one fails it.
    // None: every file comes from `patchBase`.
    MirrorSet* mirrors = nullptr;
};

// Obtains `entry` into `staged`'s unpacked file, checked against the list; `index` is
// the entry's place among the files of the phase, for the shown file. On `Updated`
// the staged file is ready to commit; on a failure the target is untouched.
FileOutcome obtainEntry(const EntryFetchTools& tools, std::size_t index, const ListEntry& entry,
                        StagedFile& staged, PartialDownload partial);
