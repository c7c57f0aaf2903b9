#include "tools/tavrin_patch/gzip_copy.h"

#include <zlib.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "tools/tavrin_patch/segment_check.h"
#include "tools/tavrin_patch/tool_files.h"
#include "update/checksums.h"

namespace fs = std::filesystem;

namespace {

// The gzip header zlib writes for a copy at level 9: no name, no time, no optional
// fields (so always ten bytes), best compression, made on a Unix-like system.
constexpr std::array<char, 10> GZIP_HEADER = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 2, 3};

// A raw deflate stream between a gzip header and trailer of its own, so that where
// each segment starts is known exactly; writes what it produces to a file and its
// digest.
class GzipWriter {
public:
    GzipWriter(const fs::path& target, int level)
        : path(target), out(target, std::ios::binary), buffer(STREAM_BLOCK_SIZE), level(level) {}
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
        return emit(GZIP_HEADER.data(), GZIP_HEADER.size());
    }

    std::uint64_t bytesWritten() const { return written; }

    // Compresses one chunk at `chunkLevel` as a segment ending in a full flush, checks
    // that it inflates alone to the chunk, and gives its index entry.
    ToolResult<IndexedChunk> addChunk(std::span<const std::uint8_t> chunk, int chunkLevel) {
        const ToolStatus levelSet = setLevel(chunkLevel);
        if (!levelSet) {
            return levelSet.error();
        }
        segment.clear();
        const ToolStatus flushed = run(chunk.data(), chunk.size(), Z_FULL_FLUSH);
        if (!flushed) {
            return flushed.error();
        }
        const auto size = static_cast<std::uint32_t>(chunk.size());
        const std::optional<std::vector<std::uint8_t>> inflated = inflateSegment(segment, size);
        if (!inflated || std::memcmp(inflated->data(), chunk.data(), chunk.size()) != 0) {
            return ToolError{"a segment of " + path.string() + " does not inflate to its chunk"};
        }
        return IndexedChunk{chunkHash(chunk), size, static_cast<std::uint32_t>(segment.size())};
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
        const ToolStatus trailed = emit(trailer.data(), trailer.size());
        out.close();
        if (!trailed || !out) {
            return writeFailure();
        }
        GzipCopy copy;
        copy.compressedSize = written;
        copy.sha256 = digest.hexDigest();
        return copy;
    }

private:
    ToolError writeFailure() const { return {"cannot write " + path.string()}; }

    // Compresses what follows at `wanted`. Called between segments, where zlib holds
    // no pending input, so the change writes nothing.
    ToolStatus setLevel(int wanted) {
        if (wanted == level) {
            return Done{};
        }
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        const int result = deflateParams(&stream, wanted, Z_DEFAULT_STRATEGY);
        // Should zlib still want room, the old level simply goes on.
        level = result == Z_OK ? wanted : level;
        return emit(buffer.data(), buffer.size() - stream.avail_out);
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
            const ToolStatus emitted = emit(buffer.data(), buffer.size() - stream.avail_out);
            if (!emitted) {
                return emitted;
            }
        } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
        return Done{};
    }

    // Writes `produced` bytes to the file, the digest and the current segment.
    ToolStatus emit(const void* data, std::size_t produced) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        digest.add(bytes, produced);
        segment.insert(segment.end(), bytes, bytes + produced);
        written += produced;
        if (!out.write(static_cast<const char*>(data), static_cast<std::streamsize>(produced))) {
            return writeFailure();
        }
        return Done{};
    }

    fs::path path;
    std::ofstream out;
    std::vector<Bytef> buffer;
    int level;
    bool started = false;
    z_stream stream{};
    Sha256 digest;
    std::uint64_t written = 0;
    std::vector<std::uint8_t> segment;  // the output since the current segment began
};

// Data whose bytes are spread this evenly (bits of entropy per byte) is taken to be
// compressed already: deflate would spend much time to make it no smaller.
constexpr double INCOMPRESSIBLE_ENTROPY = 7.98;

bool looksIncompressible(std::span<const std::uint8_t> data) {
    std::array<std::size_t, 256> counts{};
    for (const std::uint8_t byte : data) {
        ++counts[byte];
    }
    double entropy = 0;
    for (std::size_t count : counts) {
        if (count > 0) {
            const double share = static_cast<double>(count) / static_cast<double>(data.size());
            entropy -= share * std::log2(share);
        }
    }
    return entropy >= INCOMPRESSIBLE_ENTROPY;
}

// Cuts the content into chunks as it is read and writes a segment per chunk.
class ChunkedCopy {
public:
    ChunkedCopy(GzipWriter& writer, int level) : writer(writer), level(level) {}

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
            writer.addChunk(chunk, looksIncompressible(chunk) ? 0 : level);
        if (!entry) {
            outcome = entry.error();
            return;
        }
        index.chunks.push_back(*entry);
    }

    GzipWriter& writer;
    int level;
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
    ChunkedCopy copy(writer, level);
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
