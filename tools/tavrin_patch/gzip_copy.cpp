#include "tools/tavrin_patch/gzip_copy.h"

#include <zlib.h>

#include <fstream>
#include <vector>

#include "tools/tavrin_patch/digests.h"
#include "tools/tavrin_patch/publish_error.h"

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
        : path(target), out(target, std::ios::binary), buffer(STREAM_BLOCK_SIZE) {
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

    // Ends the stream and the file; returns the copy's size and fills in its digest.
    std::uint64_t finish(std::string& sha256) {
        run(nullptr, 0, Z_FINISH);
        out.close();
        if (!out) {
            throw PublishError("cannot write " + path.string());
        }
        sha256 = digest.hex();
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
            const std::size_t produced = buffer.size() - stream.avail_out;
            digest.add(buffer.data(), produced);
            written += produced;
            if (!out.write(buffer.data(), static_cast<std::streamsize>(produced))) {
                throw PublishError("cannot write " + path.string());
            }
        } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    }

    fs::path path;
    std::ofstream out;
    std::vector<char> buffer;
    z_stream stream{};
    Sha256 digest;
    std::uint64_t written = 0;
};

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
        writer.add(block.data(), count);
        copy.size += count;
    }
    copy.crc = static_cast<std::uint32_t>(crc);
    copy.contentSha256 = content.hex();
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
    digest.sha256 = content.hex();
    return digest;
}
