#include "update/unpack.h"

#include <zlib.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/system.h"
#include "update/checksums.h"

namespace {

// Unpacking works in blocks of this size, so memory use does not grow with the file.
constexpr std::size_t BLOCK_SIZE = 65536;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// What zlib recorded about the stream: `Unpacked` while nothing went wrong, else
// whether reading the file or its data failed (a stream cut short counts as data).
UnpackOutcome streamState(gzFile input) {
    int error = Z_OK;
    gzerror(input, &error);
    if (error == Z_OK) {
        return UnpackOutcome::Unpacked;
    }
    return error == Z_ERRNO ? UnpackOutcome::SourceNotReadable : UnpackOutcome::Broken;
}

// Copies the unpacked stream into `output`, checking it as it goes.
UnpackOutcome copyChecked(gzFile input, std::FILE* output, const UnpackedFile& expected) {
    std::vector<char> block(BLOCK_SIZE);
    std::int64_t written = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    int count = 0;
    while ((count = gzread(input, block.data(), static_cast<unsigned>(block.size()))) > 0) {
        written += count;
        if (written > expected.size) {
            return UnpackOutcome::NotAsListed;
        }
        crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(count));
        if (std::fwrite(block.data(), 1, static_cast<std::size_t>(count), output) !=
            static_cast<std::size_t>(count)) {
            return UnpackOutcome::TargetNotWritable;
        }
    }
    const UnpackOutcome ended = streamState(input);
    if (ended != UnpackOutcome::Unpacked) {
        return ended;
    }
    if (count < 0) {
        return UnpackOutcome::Broken;
    }
    if (written != expected.size || crc32Hex(static_cast<std::uint32_t>(crc)) != expected.crc) {
        return UnpackOutcome::NotAsListed;
    }
    return UnpackOutcome::Unpacked;
}

}  // namespace

UnpackOutcome gunzipFile(const std::wstring& compressed, const std::wstring& target,
                         const UnpackedFile& expected) {
    const int descriptor = platform::openReadDescriptor(compressed);
    if (descriptor < 0) {
        return UnpackOutcome::SourceNotReadable;
    }
    gzFile input = gzdopen(descriptor, "rb");
    if (input == nullptr) {
        platform::closeDescriptor(descriptor);
        return UnpackOutcome::SourceNotReadable;
    }
    // A larger input buffer than zlib's default saves read calls on big files.
    gzbuffer(input, 2 * BLOCK_SIZE);
    FileHandle output(platform::openFile(target, "wb"));
    UnpackOutcome outcome =
        output ? copyChecked(input, output.get(), expected) : UnpackOutcome::TargetNotWritable;
    // A stream that ends early may be reported only when it is closed.
    const int closed = gzclose(input);
    if (outcome == UnpackOutcome::Unpacked && closed != Z_OK) {
        outcome = closed == Z_ERRNO ? UnpackOutcome::SourceNotReadable : UnpackOutcome::Broken;
    }
    // A target that cannot be flushed to the disk was not written either.
    if (output && std::fclose(output.release()) != 0 && outcome == UnpackOutcome::Unpacked) {
        outcome = UnpackOutcome::TargetNotWritable;
    }
    return outcome;
}
