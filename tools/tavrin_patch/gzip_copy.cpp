#include "tools/tavrin_patch/gzip_copy.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <vector>

#include "tools/tavrin_patch/tool_files.h"
#include "update/checksums.h"

namespace fs = std::filesystem;

namespace {

// A deflate stream producing gzip, writing what it produces to a file and its digest.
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
            deflateInit2(&stream, level, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        if (!started) {
            return ToolError{"cannot start compression for " + path.string()};
        }
        return Done{};
    }

    ToolStatus add(char* data, std::size_t size) { return run(data, size, Z_NO_FLUSH); }

    // Compresses what follows at `wanted`; what came before keeps its level.
    ToolStatus setLevel(int wanted) {
        if (wanted == level) {
            return Done{};
        }
        // Ends the current deflate block, so that the change needs no more output room.
        const ToolStatus flushed = run(nullptr, 0, Z_BLOCK);
        if (!flushed) {
            return flushed;
        }
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        const int result = deflateParams(&stream, wanted, Z_DEFAULT_STRATEGY);
        // Should zlib still want room, the old level simply goes on.
        level = result == Z_OK ? wanted : level;
        return emit(buffer.size() - stream.avail_out);
    }

    // Ends the stream and the file; gives the copy's size and digest.
    ToolResult<GzipCopy> finish() {
        const ToolStatus ended = run(nullptr, 0, Z_FINISH);
        if (!ended) {
            return ended.error();
        }
        out.close();
        if (!out) {
            return writeFailure();
        }
        GzipCopy copy;
        copy.compressedSize = written;
        copy.sha256 = digest.hexDigest();
        return copy;
    }

private:
    ToolError writeFailure() const { return {"cannot write " + path.string()}; }

    // Feeds `size` bytes (uInt-sized pieces) and writes whatever output is ready.
    ToolStatus run(char* data, std::size_t size, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(data);
        stream.avail_in = static_cast<uInt>(size);
        int result = Z_OK;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = static_cast<uInt>(buffer.size());
            result = deflate(&stream, flush);
            if (result == Z_STREAM_ERROR) {
                return ToolError{"cannot compress into " + path.string()};
            }
            const ToolStatus emitted = emit(buffer.size() - stream.avail_out);
            if (!emitted) {
                return emitted;
            }
        } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
        return Done{};
    }

    // Writes the first `produced` bytes of the buffer to the file and the digest.
    ToolStatus emit(std::size_t produced) {
        digest.add(buffer.data(), produced);
        written += produced;
        if (!out.write(buffer.data(), static_cast<std::streamsize>(produced))) {
            return writeFailure();
        }
        return Done{};
    }

    fs::path path;
    std::ofstream out;
    std::vector<char> buffer;
    int level;
    bool started = false;
    z_stream stream{};
    Sha256 digest;
    std::uint64_t written = 0;
};

// Data whose bytes are spread this evenly (bits of entropy per byte) is taken to be
// compressed already: deflate would spend much time to make it no smaller.
constexpr double INCOMPRESSIBLE_ENTROPY = 7.98;
// The stretch of data judged at a time.
constexpr std::size_t JUDGED_SIZE = 65536;

bool looksIncompressible(const char* data, std::size_t size) {
    std::array<std::size_t, 256> counts{};
    for (std::size_t i = 0; i < size; ++i) {
        ++counts[static_cast<unsigned char>(data[i])];
    }
    double entropy = 0;
    for (std::size_t count : counts) {
        if (count > 0) {
            const double share = static_cast<double>(count) / static_cast<double>(size);
            entropy -= share * std::log2(share);
        }
    }
    return entropy >= INCOMPRESSIBLE_ENTROPY;
}

// Stretches that are compressed already are stored as they are.
ToolStatus compressBlock(GzipWriter& writer, char* data, std::size_t count, int level) {
    for (std::size_t at = 0; at < count; at += JUDGED_SIZE) {
        const std::size_t size = std::min(JUDGED_SIZE, count - at);
        const ToolStatus levelSet =
            writer.setLevel(looksIncompressible(data + at, size) ? 0 : level);
        if (!levelSet) {
            return levelSet;
        }
        const ToolStatus added = writer.add(data + at, size);
        if (!added) {
            return added;
        }
    }
    return Done{};
}

}  // namespace

ToolResult<GzipCopy> writeGzipCopy(const fs::path& source, const fs::path& target, int level) {
    GzipWriter writer(target, level);
    if (const ToolStatus started = writer.start(); !started) {
        return started.error();
    }
    Sha256 content;
    Crc32 crc;
    std::uint64_t size = 0;
    const ToolStatus read = forEachBlock(source, [&](char* data, std::size_t count) {
        crc.add(data, count);
        content.add(data, count);
        size += count;
        return compressBlock(writer, data, count, level);
    });
    if (!read) {
        return read.error();
    }
    ToolResult<GzipCopy> copy = writer.finish();
    if (copy) {
        copy->size = size;
        copy->crc = crc.value();
        copy->contentSha256 = content.hexDigest();
    }
    return copy;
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
