// One deflate segment of a chunked compressed copy, inflated alone as a launcher that
// fetched it by range inflates it: raw deflate from its first byte with no earlier
// data, capped at the chunk's length. Publish checks every segment it writes so;
// verify checks every segment of a published tree.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct inflate_state;

// Inflates segments one after another, reusing its decoder and its buffer. The
// decoder is the launcher's (ISA-L), so a segment passes here exactly when it passes
// there.
class SegmentInflater {
public:
    SegmentInflater();
    ~SegmentInflater();
    SegmentInflater(const SegmentInflater&) = delete;
    SegmentInflater& operator=(const SegmentInflater&) = delete;

    // The content of `segment`, valid until the next call; nothing when it does not end
    // in a full flush, does not inflate alone, uses not all of its bytes, or gives other
    // than `unpackedLength` bytes.
    std::optional<std::span<const std::uint8_t>> inflate(std::span<const std::uint8_t> segment,
                                                         std::uint32_t unpackedLength);

private:
    std::unique_ptr<inflate_state> state;
    std::vector<std::uint8_t> buffer;
};
