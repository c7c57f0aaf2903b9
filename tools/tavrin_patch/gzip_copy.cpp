#include "tools/tavrin_patch/gzip_copy.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <vector>

#include "tools/tavrin_patch/publish_error.h"
#include "update/checksums.h"

namespace fs = std::filesystem;

namespace {

// Reads a file block by block; a read error, unlike the end of the file, throws.
class BlockReader {
public:
    explicit BlockReader(const fs::path& path) : path(path), in(path, std::ios::binary) {
        if (!in) {
            throw PublishError("cannot read " + path.string());
        }
    }

    // The next block, empty at the end of the file.
    std::size_t next(std::vector<char>& block) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        if (in.bad()) {
            throw PublishError("cannot read " + path.string());
        }
        return static_cast<std::size_t>(in.gcount());
    }

private:
    fs::path path;
    std::ifstream in;
};

// A deflate stream producing gzip, writing what it produces to a file and its digest.
class GzipWriter {
public:
    GzipWriter(const fs::path& target, int level)
        : path(target), out(target, std::ios::binary), buffer(STREAM_BLOCK_SIZE), level(level) {
        if (!out) {
            throw PublishError("cannot write " + path.string());
        }
        if (deflateInit2(&stream, level, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY) !=
            Z_OK) {
            throw PublishError("cannot start compression for " + path.string());
        }
    }
    ~GzipWriter() { deflateEnd(&stream); }
    GzipWriter(const GzipWriter&) = delete;
    GzipWriter& operator=(const GzipWriter&) = delete;

    void add(char* data, std::size_t size) { run(data, size, Z_NO_FLUSH); }

    // Compresses what follows at `wanted`; what came before keeps its level.
    void setLevel(int wanted) {
        if (wanted == level) {
            return;
        }
        // Ends the current deflate block, so that the change needs no more output room.
        run(nullptr, 0, Z_BLOCK);
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        const int result = deflateParams(&stream, wanted, Z_DEFAULT_STRATEGY);
        emit(buffer.size() - stream.avail_out);
        // Should zlib still want room, the old level simply goes on.
        level = result == Z_OK ? wanted : level;
    }

    // Ends the stream and the file; returns the copy's size and fills in its digest.
    std::uint64_t finish(std::string& sha256) {
        run(nullptr, 0, Z_FINISH);
        out.close();
        if (!out) {
            throw PublishError("cannot write " + path.string());
        }
        sha256 = digest.hexDigest();
        return written;
    }

private:
    // Feeds `size` bytes (uInt-sized pieces) and writes whatever output is ready.
    void run(char* data, std::size_t size, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(data);
        stream.avail_in = static_cast<uInt>(size);
        int result = Z_OK;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = static_cast<uInt>(buffer.size());
            result = deflate(&stream, flush);
            if (result == Z_STREAM_ERROR) {
                throw PublishError("cannot compress into " + path.string());
            }
            emit(buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    }

    // Writes the first `produced` bytes of the buffer to the file and the digest.
    void emit(std::size_t produced) {
        digest.add(buffer.data(), produced);
        written += produced;
        if (!out.write(buffer.data(), static_cast<std::streamsize>(produced))) {
            throw PublishError("cannot write " + path.string());
        }
    }

    fs::path path;
    std::ofstream out;
    std::vector<char> buffer;
    int level;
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

}  // namespace

GzipCopy writeGzipCopy(const fs::path& source, const fs::path& target, int level) {
    BlockReader reader(source);
    GzipWriter writer(target, level);
    Sha256 content;
    GzipCopy copy;
    uLong crc = crc32(0L, Z_NULL, 0);
    std::vector<char> block(STREAM_BLOCK_SIZE);
    while (std::size_t count = reader.next(block)) {
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(block.data()), count);
        content.add(block.data(), count);
        // Stretches that are compressed already are stored as they are.
        for (std::size_t at = 0; at < count; at += JUDGED_SIZE) {
            const std::size_t size = std::min(JUDGED_SIZE, count - at);
            writer.setLevel(looksIncompressible(block.data() + at, size) ? 0 : level);
            writer.add(block.data() + at, size);
        }
        copy.size += count;
    }
    copy.crc = static_cast<std::uint32_t>(crc);
    copy.contentSha256 = content.hexDigest();
    copy.compressedSize = writer.finish(copy.sha256);
    return copy;
}

ContentDigest digestContent(const fs::path& source) {
    BlockReader reader(source);
    Sha256 content;
    ContentDigest digest;
    std::vector<char> block(STREAM_BLOCK_SIZE);
    while (std::size_t count = reader.next(block)) {
        content.add(block.data(), count);
        digest.size += count;
    }
    digest.sha256 = content.hexDigest();
    return digest;
}
