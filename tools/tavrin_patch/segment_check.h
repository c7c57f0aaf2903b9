// One deflate segment of a chunked compressed copy, inflated alone as a launcher that
// fetched it by range inflates it: raw deflate from its first byte with no earlier
// data, capped at the chunk's length. Publish checks every segment it writes so;
// verify checks every segment of a published tree.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The content of `segment`; nothing when it does not end in a full flush, does not
// inflate alone, uses not all of its bytes, or gives other than `unpackedLength` bytes.
std::optional<std::vector<std::uint8_t>> inflateSegment(std::span<const std::uint8_t> segment,
                                                        std::uint32_t unpackedLength);
