// What obtaining a listed file works with, shared by one worker's files: the ways of
// obtaining a file (update/download/archive_fetch.h, chunk_fetch.h) take it from the
// door (entry_fetch.h) that chooses between them.
#pragma once

#include <cstdint>
#include <string>

#include "network/http_transfer.h"

class ChunkRun;
class MirrorSet;
class ShownFile;
struct UpdateStatus;

// Whether the journal handed over a download a killed run left for this entry.
enum class PartialDownload { None, Claimed };

struct FetchContext {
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
    // The servers holding the version folder (the download phase makes `patchBase` the
    // only one when the run has no others): each file is fetched from the one they
    // choose, and from another when that one fails it.
    MirrorSet* mirrors = nullptr;
};
