// The chunk way of obtaining a listed file: its chunk index is fetched and checked
// against the chunk list, the chunks this computer lacks are fetched by range from the
// compressed copy (update/download/range_plan.h), and the new file is assembled in its staging
// file from the chunks it already has and the fetched ones, each checked by its hash.
// Only a file of the listed size and CRC-32 and of the index's SHA-256 is `Updated`.
// A transient failure of the index or a range is tried again, a range from where it
// stopped; whatever the server gets wrong here sends the file to the whole copy, once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>

#include "update/download/fetch_context.h"
#include "update/download/file_outcome.h"
#include "update/download/range_plan.h"
#include "update/format/checksums.h"
#include "update/format/chunk_index.h"

class StagedFile;
struct ListEntry;

class ChunkRun;
class ChunkSources;
struct ChunkListEntry;

class ChunkFetch {
public:
    ChunkFetch(const FetchContext& tools, const ListEntry& entry, const StagedFile& staged,
               const ChunkListEntry& row);
    ~ChunkFetch();
    ChunkFetch(const ChunkFetch&) = delete;
    ChunkFetch& operator=(const ChunkFetch&) = delete;

    const void* worker() const { return this; }

    // Rebuilds the file in staging: `Updated` when it is ready to commit, a local
    // outcome when this computer could not write it, none when the whole copy is to be
    // fetched instead; the phase's total then counts the whole copy again.
    std::optional<FileOutcome> fetch();

private:
    bool fetchIndex();
    bool indexAgrees() const;
    std::set<std::wstring> planFetch();
    std::optional<FileOutcome> assemble();
    bool addChunk(std::size_t chunk);
    bool addLocal(const IndexedChunk& chunk);
    bool addFetched(std::size_t chunk);
    bool loadRequestFor(std::uint64_t segmentOffset);
    bool fetchRequest(const ByteRange& request);
    bool write(const void* data, std::size_t size);
    std::optional<FileOutcome> verdict();
    void closeSource();
    std::optional<FileOutcome> giveUp();

    const FetchContext& tools;
    ChunkRun& chunks;
    const ListEntry& entry;
    const StagedFile& staged;
    const ChunkListEntry& row;
    ChunkIndex index;
    ChunkSources* known = nullptr;  // the old files' chunks, cut as the index was
    std::vector<std::uint64_t> offsets;
    std::vector<bool> missing;
    RangePlan plan;
    std::size_t loaded = SIZE_MAX;  // the request whose bytes `body` holds
    std::string body;
    std::FILE* output = nullptr;
    bool writeFailed = false;
    std::FILE* source = nullptr;
    std::wstring sourcePath;
    std::uint64_t sourceOffset = 0;  // where the next read from `source` starts
    Sha256 digest;
    Crc32 crc;
    std::int64_t written = 0;
    std::int64_t fetchedBytes = 0;  // what the chunk way added to the phase's count
    std::int64_t lessBytes = 0;     // what the plan took off the phase's total
};
