#include "tools/tavrin_patch/publish/gzip_copy.h"

#include <zlib.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

#include "tools/tavrin_patch/cli/tool_files.h"
#include "update/format/checksums.h"
#include "update/format/segment_inflate.h"

namespace fs = std::filesystem;

namespace {

// The gzip header zlib writes for a copy at level 9: no name, no time, no optional
// fields (so always ten bytes), best compression, made on a Unix-like system.
constexpr std::array<char, 10> GZIP_HEADER = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 2, 3};
// A stored block of no bytes, not the last: how a full flush ends a segment.
constexpr std::array<std::uint8_t, 5> EMPTY_STORED_BLOCK = {0, 0, 0, 0xff, 0xff};

// A raw deflate stream between a gzip header and trailer of its own, so that where
// each segment starts is known exactly; writes what it produces to a file and its
// digest.
class GzipWriter {
public:
    GzipWriter(const fs::path& target, int level)
        : path(target), out(target, std::ios::binary), buffer(STREAM_BLOCK_SIZE), level(level) {
        pending.reserve(STREAM_BLOCK_SIZE + 2 * MAX_CHUNK_SIZE);
    }

    enum class ChunkMethod { Deflated, Stored };
    ~GzipWriter() {
        if (started) {
            deflateEnd(&stream);
        }
    }
    GzipWriter(const GzipWriter&) = delete;
    GzipWriter& operator=(const GzipWriter&) = delete;

    ToolStatus start() {
        if (!out) {
            return writeFailure();
        }
        started =
            deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        if (!started) {
            return ToolError{"cannot start compression for " + path.string()};
        }
        emit(GZIP_HEADER.data(), GZIP_HEADER.size());
        return endSegment();
    }

    std::uint64_t bytesWritten() const { return written; }

    // Writes one chunk as a segment ending in a full flush, deflated or stored, checks
    // that it inflates alone to the chunk, and gives its index entry.
    ToolResult<IndexedChunk> addChunk(std::span<const std::uint8_t> chunk, ChunkMethod method) {
        if (method == ChunkMethod::Stored) {
            store(chunk);
        } else if (const ToolStatus deflated = run(chunk.data(), chunk.size(), Z_FULL_FLUSH);
                   !deflated) {
            return deflated.error();
        }
        const auto size = static_cast<std::uint32_t>(chunk.size());
        const std::span<const std::uint8_t> segment = currentSegment();
        const std::optional<std::span<const std::uint8_t>> inflated =
            inflater.inflate(segment, size);
        if (!endsInFullFlush(segment) || !inflated ||
            std::memcmp(inflated->data(), chunk.data(), chunk.size()) != 0) {
            return ToolError{"a segment of " + path.string() + " does not inflate to its chunk"};
        }
        const IndexedChunk entry{chunkHash(chunk), size,
                                 static_cast<std::uint32_t>(segment.size())};
        if (const ToolStatus ended = endSegment(); !ended) {
            return ended.error();
        }
        return entry;
    }

    // Ends the stream with the trailer of a file of `size` bytes with CRC-32 `crc`,
    // and the file; gives the copy's size and digest.
    ToolResult<GzipCopy> finish(std::uint32_t crc, std::uint64_t size) {
        const ToolStatus ended = run(nullptr, 0, Z_FINISH);
        if (!ended) {
            return ended.error();
        }
        std::array<char, 8> trailer{};
        for (std::size_t i = 0; i < 4; ++i) {
            trailer[i] = static_cast<char>(crc >> (8 * i));
            trailer[4 + i] = static_cast<char>(size >> (8 * i));
        }
        emit(trailer.data(), trailer.size());
        const bool wrote = writePending();
        out.close();
        if (!wrote || !out) {
            return writeFailure();
        }
        GzipCopy copy;
        copy.compressedSize = written;
        copy.sha256 = digest.hexDigest();
        return copy;
    }

private:
    ToolError writeFailure() const { return {"cannot write " + path.string()}; }

    // Writes a chunk as stored blocks followed by the empty stored block a full flush
    // writes: what zlib writes at level 0, without its work. The deflate stream is at a
    // byte boundary with no history in use after each segment, so zlib's own segments
    // and these follow each other freely.
    void store(std::span<const std::uint8_t> chunk) {
        std::size_t at = 0;
        do {
            const std::size_t length = std::min<std::size_t>(chunk.size() - at, 0xffff);
            const std::array<std::uint8_t, 5> header = {
                0, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                static_cast<std::uint8_t>(~length), static_cast<std::uint8_t>(~length >> 8)};
            emit(header.data(), header.size());
            emit(chunk.data() + at, length);
            at += length;
        } while (at < chunk.size());
        emit(EMPTY_STORED_BLOCK.data(), EMPTY_STORED_BLOCK.size());
    }

    // Feeds `size` bytes (at most a chunk) and writes whatever output is ready.
    ToolStatus run(const std::uint8_t* data, std::size_t size, int flush) {
        stream.next_in = const_cast<Bytef*>(data);
        stream.avail_in = static_cast<uInt>(size);
        int result = Z_OK;
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            result = deflate(&stream, flush);
            if (result == Z_STREAM_ERROR) {
                return ToolError{"cannot compress into " + path.string()};
            }
            emit(buffer.data(), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
        return Done{};
    }

    // Adds `produced` bytes to the current segment.
    void emit(const void* data, std::size_t produced) {
        const auto* bytes = static_cast<const char*>(data);
        pending.insert(pending.end(), bytes, bytes + produced);
        written += produced;
    }

    // What was produced since the last segment ended.
    std::span<const std::uint8_t> currentSegment() const {
        return {reinterpret_cast<const std::uint8_t*>(pending.data()) + segmentStart,
                pending.size() - segmentStart};
    }

    // The current segment is complete: once enough are gathered, they go to the file.
    ToolStatus endSegment() {
        if (pending.size() >= STREAM_BLOCK_SIZE && !writePending()) {
            return writeFailure();
        }
        segmentStart = pending.size();
        return Done{};
    }

    bool writePending() {
        digest.add(pending.data(), pending.size());
        const bool wrote = static_cast<bool>(
            out.write(pending.data(), static_cast<std::streamsize>(pending.size())));
        pending.clear();
        segmentStart = 0;
        return wrote;
    }

    fs::path path;
    std::ofstream out;
    // Segments come a few kilobytes at a time: each is made and checked in place here,
    // and together they reach the file in large writes, not a system call each.
    std::vector<char> pending;
    std::size_t segmentStart = 0;  // where the current segment begins in `pending`
    std::vector<Bytef> buffer;
    int level;
    bool started = false;
    z_stream stream{};
    Sha256 digest;
    std::uint64_t written = 0;
    SegmentInflater inflater;
};

// Data whose bytes are spread within this many bits per byte as evenly as random
// bytes of its length are is taken to be compressed already: deflate would spend
// much time to make it no smaller.
constexpr double INCOMPRESSIBLE_MARGIN = 0.02;

// The entropy measured on `size` random bytes: a sample that short misses some byte
// values and favours others, which takes about 255 / (2 size ln 2) bits off the 8
// (a chunk of 8 KiB of random bytes measures about 7.978).
double randomEntropy(std::size_t size) {
    return 8.0 - 255.0 / (2.0 * static_cast<double>(size) * std::log(2.0));
}

// A chunk is judged by this many pieces of this many bytes spread over it (a shorter
// chunk by all of its bytes): as good a judge as the whole chunk for a quarter of the
// work, and pieces far longer than any record so a layout that repeats every few
// bytes cannot fool it.
constexpr std::size_t JUDGED_PIECES = 4;
constexpr std::size_t JUDGED_PIECE_SIZE = 512;

// Counts how often each byte value occurs in `data` into `counts`. Four tables take
// turns, so that runs of one value do not make each count wait for the one before.
void countBytes(std::span<const std::uint8_t> data,
                std::array<std::array<std::uint32_t, 256>, 4>& tables) {
    std::size_t at = 0;
    for (; at + 4 <= data.size(); at += 4) {
        ++tables[0][data[at]];
        ++tables[1][data[at + 1]];
        ++tables[2][data[at + 2]];
        ++tables[3][data[at + 3]];
    }
    for (; at < data.size(); ++at) {
        ++tables[0][data[at]];
    }
}

// The byte counts of the pieces of `data` that judge it, and how many bytes they hold.
std::array<std::uint32_t, 256> judgedCounts(std::span<const std::uint8_t> data,
                                            std::size_t& judged) {
    std::array<std::array<std::uint32_t, 256>, 4> tables{};
    if (data.size() <= JUDGED_PIECES * JUDGED_PIECE_SIZE) {
        countBytes(data, tables);
        judged = data.size();
    } else {
        const std::size_t step = (data.size() - JUDGED_PIECE_SIZE) / (JUDGED_PIECES - 1);
        for (std::size_t piece = 0; piece < JUDGED_PIECES; ++piece) {
            countBytes(data.subspan(piece * step, JUDGED_PIECE_SIZE), tables);
        }
        judged = JUDGED_PIECES * JUDGED_PIECE_SIZE;
    }
    for (std::size_t value = 0; value < 256; ++value) {
        tables[0][value] += tables[1][value] + tables[2][value] + tables[3][value];
    }
    return tables[0];
}

bool looksIncompressible(std::span<const std::uint8_t> data) {
    std::size_t judged = 0;
    const std::array<std::uint32_t, 256> counts = judgedCounts(data, judged);
    double entropy = 0;
    for (const std::uint32_t count : counts) {
        if (count > 0) {
            const double share = static_cast<double>(count) / static_cast<double>(judged);
            entropy -= share * std::log2(share);
        }
    }
    return entropy >= randomEntropy(judged) - INCOMPRESSIBLE_MARGIN;
}

// Cuts the content into chunks as it is read and writes a segment per chunk.
class ChunkedCopy {
public:
    explicit ChunkedCopy(GzipWriter& writer) : writer(writer) {}

    ToolStatus add(const char* data, std::size_t size) {
        crc.add(data, size);
        content.add(data, size);
        total += size;
        chunker.add(data, size, sink);
        return outcome;
    }

    ToolResult<GzipCopy> finish() {
        chunker.finish(sink);
        if (!outcome) {
            return outcome.error();
        }
        ToolResult<GzipCopy> copy = writer.finish(crc.value(), total);
        if (!copy) {
            return copy;
        }
        copy->size = total;
        copy->crc = crc.value();
        copy->contentSha256 = content.hexDigest();
        index.fileSize = total;
        index.fileSha256 = sha256FromText(copy->contentSha256).value_or(Sha256Bytes{});
        index.copySize = copy->compressedSize;
        index.copySha256 = sha256FromText(copy->sha256).value_or(Sha256Bytes{});
        index.firstSegmentOffset = GZIP_HEADER.size();
        copy->index = std::move(index);
        return copy;
    }

private:
    void addChunk(std::span<const std::uint8_t> chunk) {
        if (!outcome) {
            return;
        }
        ToolResult<IndexedChunk> entry =
            writer.addChunk(chunk, looksIncompressible(chunk) ? GzipWriter::ChunkMethod::Stored
                                                              : GzipWriter::ChunkMethod::Deflated);
        if (!entry) {
            outcome = entry.error();
            return;
        }
        index.chunks.push_back(*entry);
    }

    GzipWriter& writer;
    Chunker chunker;
    const ChunkSink sink = [this](std::span<const std::uint8_t> chunk) { addChunk(chunk); };
    Crc32 crc;
    Sha256 content;
    std::uint64_t total = 0;
    ChunkIndex index;
    ToolStatus outcome = Done{};
};

}  // namespace

ToolResult<GzipCopy> writeGzipCopy(const fs::path& source, const fs::path& target, int level) {
    GzipWriter writer(target, level);
    if (const ToolStatus started = writer.start(); !started) {
        return started.error();
    }
    ChunkedCopy copy(writer);
    const ToolStatus read =
        forEachBlock(source, [&](char* data, std::size_t count) { return copy.add(data, count); });
    if (!read) {
        return read.error();
    }
    return copy.finish();
}

ToolResult<ContentDigest> digestContent(const fs::path& source) {
    Sha256 content;
    ContentDigest digest;
    const ToolStatus read = forEachBlock(source, [&](char* data, std::size_t count) -> ToolStatus {
        content.add(data, count);
        digest.size += count;
        return Done{};
    });
    if (!read) {
        return read.error();
    }
    digest.sha256 = content.hexDigest();
    return digest;
}

ToolResult<std::string> gzipText(std::string_view text, int level) {
    // Window bits above 15 ask zlib for a gzip header, which it writes with no time.
    constexpr int GZIP_WINDOW_BITS = MAX_WBITS + 16;
    if (text.size() > std::numeric_limits<uInt>::max() / 2) {
        return ToolError{"a text is too long to compress"};
    }
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, GZIP_WINDOW_BITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return ToolError{"cannot start compression of a text"};
    }
    std::string compressed(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = static_cast<uInt>(compressed.size());
    const int ended = deflate(&stream, Z_FINISH);
    compressed.resize(stream.total_out);
    deflateEnd(&stream);
    if (ended != Z_STREAM_END) {
        return ToolError{"cannot compress a text"};
    }
    return compressed;
}
