/*
 * Checks that one raw deflate segment stands alone: cheap tests on its size and ending come first,
 * then a trial inflate whose counters decide the result.
 */
#include "tools/tavrin_patch/segment_check.h"

#include <isa-l/igzip_lib.h>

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

SegmentInflater::SegmentInflater() : state(std::make_unique<inflate_state>()) {}

// Defaulted here because unique_ptr needs the complete inflate_state to delete it, and the header
// only declares that type.
SegmentInflater::~SegmentInflater() = default;

std::optional<std::span<const std::uint8_t>> SegmentInflater::inflate(
    std::span<const std::uint8_t> segment, std::uint32_t unpackedLength) {
    // These limits keep the 32-bit fields below from wrapping: UINT32_MAX + 1 would give the
    // decoder no room.
    if (segment.size() > std::numeric_limits<std::uint32_t>::max() ||
        unpackedLength == UINT32_MAX || !endsInFullFlush(segment)) {
        return std::nullopt;
    }
    // One byte of room beyond the length tells a segment that gives more.
    buffer.resize(std::max(buffer.size(), std::size_t{unpackedLength} + 1));
    // Clears what the previous segment left in the reused state, so it must precede the field
    // assignments.
    isal_inflate_init(state.get());
    state->crc_flag = IGZIP_DEFLATE;
    state->next_in = const_cast<std::uint8_t*>(segment.data());
    state->avail_in = static_cast<std::uint32_t>(segment.size());
    state->next_out = buffer.data();
    state->avail_out = unpackedLength + 1;
    // An OK status alone doesn't prove a full match, so both counts are compared too.
    const bool whole = isal_inflate(state.get()) == ISAL_DECOMP_OK && state->avail_in == 0 &&
                       state->total_out == unpackedLength;
    if (!whole) {
        return std::nullopt;
    }
    return std::span<const std::uint8_t>(buffer.data(), unpackedLength);
}
