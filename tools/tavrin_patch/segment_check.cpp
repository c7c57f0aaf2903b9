#include "tools/tavrin_patch/segment_check.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>

namespace {

// A full flush ends with an empty stored block, whose length fields are these bytes.
constexpr std::array<std::uint8_t, 4> FLUSH_MARKER = {0x00, 0x00, 0xff, 0xff};

bool endsInFullFlush(std::span<const std::uint8_t> segment) {
    return segment.size() >= FLUSH_MARKER.size() &&
           std::equal(FLUSH_MARKER.begin(), FLUSH_MARKER.end(),
                      segment.end() - static_cast<std::ptrdiff_t>(FLUSH_MARKER.size()));
}

}  // namespace

std::optional<std::vector<std::uint8_t>> inflateSegment(std::span<const std::uint8_t> segment,
                                                        std::uint32_t unpackedLength) {
    if (segment.size() > std::numeric_limits<uInt>::max() || unpackedLength == UINT32_MAX ||
        !endsInFullFlush(segment)) {
        return std::nullopt;
    }
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return std::nullopt;
    }
    // One byte of room beyond the length tells a segment that gives more.
    std::vector<std::uint8_t> content(std::size_t{unpackedLength} + 1);
    stream.next_in = const_cast<Bytef*>(segment.data());
    stream.avail_in = static_cast<uInt>(segment.size());
    stream.next_out = content.data();
    stream.avail_out = static_cast<uInt>(content.size());
    const int result = inflate(&stream, Z_SYNC_FLUSH);
    const bool whole = (result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR) &&
                       stream.avail_in == 0 && stream.total_out == unpackedLength;
    inflateEnd(&stream);
    if (!whole) {
        return std::nullopt;
    }
    content.pop_back();
    return content;
}
