#include "update/download/unpack.h"

#include <cstdio>
#include <utility>

#include "foundation/paths.h"
#include "platform/durable_file.h"
#include "update/format/gzip_decoder.h"
#include "update/format/hex_digest.h"

namespace {

// The staging file unpacked content goes to, and the check of what was written
// against the list.
class CheckedTarget {
public:
    CheckedTarget(const std::wstring& path, const UnpackedFile& expected)
        : output(platform::createFreshFile(path)), expected(expected) {
        if (output == nullptr) {
            fault = UnpackOutcome::TargetNotWritable;
        }
    }
    ~CheckedTarget() { close(); }
    CheckedTarget(const CheckedTarget&) = delete;
    CheckedTarget& operator=(const CheckedTarget&) = delete;

    bool usable() const { return fault == UnpackOutcome::Unpacked; }

    // Writes the next piece of content; false once the content is longer than listed
    // or cannot be written, which stops unpacking.
    bool write(const unsigned char* data, std::size_t size) {
        written += static_cast<std::int64_t>(size);
        if (written > expected.size) {
            fault = UnpackOutcome::NotAsListed;
        } else if (std::fwrite(data, 1, size, output) != size) {
            fault = UnpackOutcome::TargetNotWritable;
        }
        return usable();
    }

    // Closes the target and judges it, given how decoding ended and the CRC-32 of the
    // content.
    UnpackOutcome finish(GzipEnd end, std::uint32_t crc) {
        if (usable() && (end == GzipEnd::Truncated || end == GzipEnd::Damaged)) {
            fault = UnpackOutcome::Broken;
        }
        if (!close() && usable()) {
            fault = UnpackOutcome::TargetNotWritable;
        }
        if (!usable()) {
            return fault;
        }
        return written == expected.size && crc32Hex(crc) == expected.crc
                   ? UnpackOutcome::Unpacked
                   : UnpackOutcome::NotAsListed;
    }

private:
    // False when the target could not be written to the end. It is flushed to the
    // disk later, in a batch with others, before it can replace a game file.
    bool close() {
        std::FILE* file = std::exchange(output, nullptr);
        return file == nullptr || std::fclose(file) == 0;
    }

    std::FILE* output;
    const UnpackedFile expected;
    std::int64_t written = 0;
    UnpackOutcome fault = UnpackOutcome::Unpacked;
};

}  // namespace

// The decoder writing into the checked target.
class GzipUnpacker::Stream {
public:
    Stream(const std::wstring& target, const UnpackedFile& expected)
        : target(target, expected), decoder([this](const unsigned char* data, std::size_t size) {
              return this->target.write(data, size);
          }) {}

    void add(const void* data, std::size_t size) {
        if (target.usable()) {
            decoder.add(data, size);
        }
    }

    UnpackOutcome finish() {
        const GzipEnd end = target.usable() ? decoder.finish() : GzipEnd::Stopped;
        return target.finish(end, decoder.contentCrc());
    }

private:
    CheckedTarget target;
    GzipDecoder decoder;
};

GzipUnpacker::GzipUnpacker(const std::wstring& target, const UnpackedFile& expected)
    : stream(std::make_unique<Stream>(target, expected)) {}

GzipUnpacker::~GzipUnpacker() = default;

void GzipUnpacker::add(const void* data, std::size_t size) {
    stream->add(data, size);
}

UnpackOutcome GzipUnpacker::finish() {
    return stream->finish();
}

UnpackOutcome gunzipFile(const std::wstring& compressed, const std::wstring& target,
                         const UnpackedFile& expected) {
    GzipUnpacker unpacker(target, expected);
    const bool readWhole = readFileInBlocks(
        compressed, [&](const unsigned char* data, std::size_t size) { unpacker.add(data, size); });
    const UnpackOutcome outcome = unpacker.finish();
    return readWhole ? outcome : UnpackOutcome::SourceNotReadable;
}
