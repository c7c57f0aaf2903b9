#include "update/format/segment_inflate.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <array>

namespace {

// The length fields of the empty stored block that ends a full flush.
constexpr std::array<std::uint8_t, 4> FLUSH_MARKER = {0x00, 0x00, 0xff, 0xff};

// Lengths the decoder's counters hold, with the byte of room beyond the length.
bool inflatable(std::size_t size, std::int64_t length) {
    return length >= 0 && length < INT32_MAX && size <= UINT32_MAX;
}

// Inflates `segment` into `out`, which has room for `length` bytes and one more: that
// byte tells a segment that gives more. True when it inflates whole to `length` bytes.
bool inflateInto(inflate_state& state, std::span<const std::uint8_t> segment, std::uint8_t* out,
                 std::int64_t length) {
    isal_inflate_init(&state);
    state.crc_flag = IGZIP_DEFLATE;
    state.next_in = const_cast<std::uint8_t*>(segment.data());
    state.avail_in = static_cast<std::uint32_t>(segment.size());
    state.next_out = out;
    state.avail_out = static_cast<std::uint32_t>(length) + 1;
    if (isal_inflate(&state) != ISAL_DECOMP_OK || state.avail_in != 0) {
        return false;
    }
    const std::int64_t produced = length + 1 - state.avail_out;
    return produced == length;
}

}  // namespace

bool endsInFullFlush(std::span<const std::uint8_t> segment) {
    return segment.size() >= FLUSH_MARKER.size() &&
           std::equal(FLUSH_MARKER.begin(), FLUSH_MARKER.end(),
                      segment.end() - static_cast<std::ptrdiff_t>(FLUSH_MARKER.size()));
}

std::optional<std::string> inflateSegment(const unsigned char* data, std::size_t size,
                                          std::int64_t length) {
    if (!inflatable(size, length)) {
        return std::nullopt;
    }
    auto state = std::make_unique<inflate_state>();
    std::string content(static_cast<std::size_t>(length) + 1, '\0');
    if (!inflateInto(*state, {data, size}, reinterpret_cast<std::uint8_t*>(content.data()),
                     length)) {
        return std::nullopt;
    }
    content.resize(static_cast<std::size_t>(length));
    return content;
}

SegmentInflater::SegmentInflater() : state(std::make_unique<inflate_state>()) {}

SegmentInflater::~SegmentInflater() = default;

std::optional<std::span<const std::uint8_t>> SegmentInflater::inflate(
    std::span<const std::uint8_t> segment, std::int64_t length) {
    if (!inflatable(segment.size(), length)) {
        return std::nullopt;
    }
    buffer.resize(std::max(buffer.size(), static_cast<std::size_t>(length) + 1));
    if (!inflateInto(*state, segment, buffer.data(), length)) {
        return std::nullopt;
    }
    return std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(length));
}
