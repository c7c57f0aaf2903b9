// Feeds arbitrary bytes, as a server could send them, to the gzip unpacker: once whole
// and once in pieces of a size the first byte chooses. It must never crash, and both
// ways must end the same and write the same content.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/paths.h"
#include "platform/system.h"
#include "update/download/unpack.h"

namespace {

// A listed size no input reaches, so that every outcome but a broken stream leaves the
// whole content; the checksum is unknown.
const UnpackedFile EXPECTED{std::int64_t{1} << 30, "00000000"};

std::wstring scratchFile(const char* name) {
    return toWide("/tmp/fuzz-gzip-unpacker-" + std::to_string(getpid()) + "-" + name);
}

UnpackOutcome unpack(const std::wstring& target, const std::uint8_t* data, std::size_t size,
                     std::size_t piece) {
    GzipUnpacker unpacker(target, EXPECTED);
    for (std::size_t at = 0; at < size; at += piece) {
        unpacker.add(data + at, std::min(piece, size - at));
    }
    return unpacker.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static const std::wstring whole = scratchFile("whole");
    static const std::wstring pieces = scratchFile("pieces");
    const std::size_t piece = data[0] % 16 + 1;
    const UnpackOutcome wholeOutcome = unpack(whole, data + 1, size - 1, size);
    const UnpackOutcome piecesOutcome = unpack(pieces, data + 1, size - 1, piece);
    if (wholeOutcome != piecesOutcome) {
        std::abort();
    }
    if (wholeOutcome != UnpackOutcome::Broken && readWholeFile(whole) != readWholeFile(pieces)) {
        std::abort();
    }
    platform::removeFile(whole);
    platform::removeFile(pieces);
    return 0;
}
