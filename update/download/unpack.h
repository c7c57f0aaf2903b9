// Unpacking a download into a staging file while checking it against the file list:
// the size and CRC-32 the list gives for the unpacked game file. The download can be
// unpacked as its bytes arrive, so that it is never read back from the disk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// What the list says the unpacked file must be.
struct UnpackedFile {
    std::int64_t size = 0;
    std::string crc;  // 8 upper-case hexadecimal digits
};

// How unpacking ended; only `Unpacked` left a target that matches the list.
enum class UnpackOutcome {
    Unpacked,
    SourceNotReadable,  // the compressed copy could not be opened or read (local)
    Broken,             // the compressed data is not a complete gzip stream (server)
    NotAsListed,        // too long, too short or another CRC-32 than listed (server)
    TargetNotWritable,  // the target could not be created or written (local)
};

// Unpacks a gzip stream handed over in pieces of any size into `target`, truncated
// first, by the rules of gzip files (gzip_decoder.h): input that does not start as
// gzip is its own content, copied unchanged. Unpacking stops at the first fault and
// once the output passes the listed size; later pieces are then passed over. Memory
// use does not grow with the stream.
class GzipUnpacker {
public:
    GzipUnpacker(const std::wstring& target, const UnpackedFile& expected);
    ~GzipUnpacker();
    GzipUnpacker(const GzipUnpacker&) = delete;
    GzipUnpacker& operator=(const GzipUnpacker&) = delete;

    // Unpacks the next piece of the stream.
    void add(const void* data, std::size_t size);
    // Ends the stream and closes the target. On any outcome but `Unpacked` the target
    // holds a part at most.
    UnpackOutcome finish();

private:
    class Stream;
    std::unique_ptr<Stream> stream;
};

// Unpacks the gzip file `compressed` into `target` by the same rules.
UnpackOutcome gunzipFile(const std::wstring& compressed, const std::wstring& target,
                         const UnpackedFile& expected);
