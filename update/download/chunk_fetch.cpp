#include "update/download/chunk_fetch.h"

#include <algorithm>
#include <set>
#include <vector>

#include "platform/disk.h"
#include "platform/durable_file.h"
#include "platform/system.h"
#include "update/download/chunk_run.h"
#include "update/download/list_entry.h"
#include "update/download/shown_file.h"
#include "update/format/chunk_list.h"
#include "update/format/segment_inflate.h"
#include "update/format/server_files.h"
#include "update/game_dir/staging.h"
#include "update/servers/retry_policy.h"
#include "update/status/update_status.h"

namespace {

constexpr std::size_t SOURCE_BUFFER_SIZE = 256 * 1024;

}  // namespace

ChunkFetch::ChunkFetch(const FetchContext& tools, const ListEntry& entry, const StagedFile& staged,
                       const ChunkListEntry& row)
    : tools(tools), chunks(*tools.chunks), entry(entry), staged(staged), row(row) {}

ChunkFetch::~ChunkFetch() {
    closeSource();
    if (output != nullptr) {
        std::fclose(output);
    }
}

std::optional<FileOutcome> ChunkFetch::fetch() {
    if (!fetchIndex() || !indexAgrees()) {
        return giveUp();
    }
    known = chunks.sources(index.parameters);
    if (known == nullptr) {
        return giveUp();
    }
    const std::set<std::wstring> sources = planFetch();
    chunks.willRead(entry, plan.way == FetchWay::Ranges ? sources : std::set<std::wstring>{});
    if (plan.way == FetchWay::WholeCopy) {
        return giveUp();
    }
    // From here the run counts the planned bytes instead of the whole copy.
    lessBytes = entry.compressedSize - plan.plannedBytes;
    tools.status.bytesTotal.fetch_sub(lessBytes);
    tools.shown.planned(this, plan.plannedBytes);
    const std::optional<FileOutcome> outcome = assemble();
    if (outcome == FileOutcome::Updated) {
        tools.status.bytesSaved.fetch_add(lessBytes);
        chunks.rebuilt(staged.target(), std::move(index));
    }
    return outcome;
}

// The index, when it is the one the chunk list names and reads as an index.
bool ChunkFetch::fetchIndex() {
    const auto listedSize = static_cast<std::size_t>(row.indexSize);
    if (listedSize > MAX_CHUNK_INDEX_SIZE) {
        return false;
    }
    const std::string address = serverPath({tools.patchBase, chunkIndexAddress(entry.path)});
    std::string bytes;
    RetrySchedule schedule(tools.limits, tools.status.runLog, "chunk index of " + entry.path);
    TransferResult result;
    do {
        bytes.clear();
        result = HttpTransfer::downloadToMemory(address, bytes, textLimits(listedSize),
                                                &tools.connection, tools.limits);
        const auto arrived = static_cast<std::int64_t>(bytes.size());
        tools.status.bytesDone.fetch_add(arrived);
        fetchedBytes += arrived;
        // An index is a file's download like its ranges: it keeps to the run's limit.
        if (tools.limits.rateLimit) {
            tools.limits.rateLimit->pass(arrived);
        }
    } while (!result.succeeded() && schedule.retryAfter(result));
    if (!result.succeeded() || bytes.size() != listedSize || sha256Hex(bytes) != row.indexSha256) {
        return false;
    }
    ChunkIndexReading reading = readChunkIndex(bytes);
    if (!reading.index) {
        return false;
    }
    index = std::move(*reading.index);
    return true;
}

// The index describes the listed file and its copy, cut in a way this launcher can cut.
bool ChunkFetch::indexAgrees() const {
    return usableChunking(index.parameters) &&
           index.fileSize == static_cast<std::uint64_t>(entry.size) &&
           index.copySize == static_cast<std::uint64_t>(entry.compressedSize) &&
           sha256Text(index.copySha256) == entry.sha256;
}

// Plans the ranges of the chunks this computer lacks; the files the others are read from.
std::set<std::wstring> ChunkFetch::planFetch() {
    offsets = segmentOffsets(index);
    std::vector<CopySegment> segments;
    std::set<std::wstring> sources;
    for (std::size_t chunk = 0; chunk < index.chunks.size(); ++chunk) {
        const std::optional<ChunkPlace> place = known->find(index.chunks[chunk].hash);
        const bool lacking = !place.has_value();
        if (place) {
            sources.insert(place->file);
        }
        missing.push_back(lacking);
        segments.push_back({static_cast<std::int64_t>(offsets[chunk]),
                            static_cast<std::int64_t>(index.chunks[chunk].compressedLength),
                            lacking});
    }
    // A request's body is held like a held download, within the worker's share.
    plan = planRanges(segments, entry.compressedSize,
                      std::clamp(tools.heldBytes, MIN_RANGED_COPY_BYTES, MAX_RANGE_REQUEST_BYTES));
    plan.plannedBytes += fetchedBytes;
    return sources;
}

std::optional<FileOutcome> ChunkFetch::assemble() {
    output = platform::createFreshFile(staged.unpacked());
    if (output == nullptr) {
        return FileOutcome::NotUnpacked;
    }
    for (std::size_t chunk = 0; chunk < index.chunks.size(); ++chunk) {
        if (!addChunk(chunk)) {
            return writeFailed ? std::optional(FileOutcome::NotUnpacked) : giveUp();
        }
    }
    closeSource();
    // The rebuilt file is flushed to the disk later, in a batch with others, before it
    // can replace the game file.
    const bool closed = std::fclose(output) == 0;
    output = nullptr;
    if (!closed) {
        return FileOutcome::NotUnpacked;
    }
    return verdict();
}

bool ChunkFetch::addChunk(std::size_t chunk) {
    const IndexedChunk& indexed = index.chunks[chunk];
    return missing[chunk] ? addFetched(chunk) : addLocal(indexed);
}

// A chunk this computer has, read again and checked, since its file may have changed.
bool ChunkFetch::addLocal(const IndexedChunk& chunk) {
    const std::optional<ChunkPlace> place = known->find(chunk.hash);
    if (!place || place->length != chunk.unpackedLength) {
        return false;
    }
    if (source == nullptr || sourcePath != place->file) {
        closeSource();
        // Opened so that the commits may replace a name of this file meanwhile.
        source = platform::openFileSharedForReading(place->file);
        sourcePath = place->file;
        sourceOffset = 0;
        // Local chunks mostly come in runs, in the order of their old file: read in
        // large blocks, a run costs a few system calls rather than a few per chunk.
        if (source != nullptr) {
            std::setvbuf(source, nullptr, _IOFBF, SOURCE_BUFFER_SIZE);
        }
    }
    std::vector<std::uint8_t> bytes(chunk.unpackedLength);
    // A seek empties the read buffer: it is left out where the chunk follows the last.
    if (source == nullptr ||
        (place->offset != sourceOffset &&
         !platform::seekFile(source, static_cast<std::int64_t>(place->offset)))) {
        return false;
    }
    sourceOffset = place->offset;
    if (std::fread(bytes.data(), 1, bytes.size(), source) != bytes.size() ||
        chunkHash(bytes, index.parameters.naming) != chunk.hash) {
        closeSource();
        return false;
    }
    sourceOffset += bytes.size();
    return write(bytes.data(), bytes.size());
}

bool ChunkFetch::addFetched(std::size_t chunk) {
    const IndexedChunk& indexed = index.chunks[chunk];
    if (!loadRequestFor(offsets[chunk])) {
        return false;
    }
    const ByteRange& request = plan.requests[loaded];
    const auto* data = reinterpret_cast<const unsigned char*>(body.data()) +
                       (static_cast<std::int64_t>(offsets[chunk]) - request.first);
    const std::optional<std::string> content =
        inflateSegment(data, indexed.compressedLength, indexed.unpackedLength);
    if (!content) {
        return false;
    }
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(content->data()), content->size());
    return chunkHash(bytes, index.parameters.naming) == indexed.hash &&
           write(content->data(), content->size());
}

// Makes `body` hold the request whose range holds the segment at `segmentOffset`.
bool ChunkFetch::loadRequestFor(std::uint64_t segmentOffset) {
    const auto offset = static_cast<std::int64_t>(segmentOffset);
    std::size_t next = loaded == SIZE_MAX ? 0 : loaded;
    while (next < plan.requests.size() && plan.requests[next].last < offset) {
        ++next;
    }
    if (next == plan.requests.size() || plan.requests[next].first > offset) {
        return false;
    }
    if (next == loaded) {
        return true;
    }
    // No file stays open while the network is waited for.
    closeSource();
    if (!fetchRequest(plan.requests[next])) {
        return false;
    }
    loaded = next;
    return true;
}

// Fetches `request` into `body`; a try cut short is continued from its last byte.
bool ChunkFetch::fetchRequest(const ByteRange& request) {
    body.clear();
    body.reserve(static_cast<std::size_t>(request.length()));
    const std::string address = serverPath({tools.patchBase, copyAddress(entry.path)});
    RetrySchedule schedule(tools.limits, tools.status.runLog, "range of " + entry.path);
    for (;;) {
        const ByteRange rest{request.first + static_cast<std::int64_t>(body.size()), request.last};
        const RangeDownload download{rest,
                                     entry.compressedSize,
                                     &tools.status.bytesDone,
                                     [this](const char* data, std::size_t size) {
                                         body.append(data, size);
                                         fetchedBytes += static_cast<std::int64_t>(size);
                                         tools.shown.report(this, fetchedBytes);
                                     },
                                     &tools.connection,
                                     tools.limits};
        const TransferResult result = HttpTransfer::downloadRange(address, download);
        if (result.succeeded()) {
            return true;
        }
        if (!schedule.retryAfter(result)) {
            return false;
        }
    }
}

bool ChunkFetch::write(const void* data, std::size_t size) {
    if (std::fwrite(data, 1, size, output) != size) {
        writeFailed = true;
        return false;
    }
    digest.add(data, size);
    crc.add(data, size);
    written += static_cast<std::int64_t>(size);
    return true;
}

// The whole file is checked as the whole copy's would be, and by the index's digest.
std::optional<FileOutcome> ChunkFetch::verdict() {
    if (written != entry.size || crc.hex() != entry.crc ||
        digest.hexDigest() != sha256Text(index.fileSha256)) {
        return giveUp();
    }
    return FileOutcome::Updated;
}

void ChunkFetch::closeSource() {
    if (source != nullptr) {
        std::fclose(source);
        source = nullptr;
    }
}

// Gives the whole copy its place in the phase's total again, beside what the chunk
// way fetched, which stays counted.
std::optional<FileOutcome> ChunkFetch::giveUp() {
    tools.status.bytesTotal.fetch_add(lessBytes + fetchedBytes);
    lessBytes = 0;
    fetchedBytes = 0;
    return std::nullopt;
}
