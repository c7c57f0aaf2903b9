// Inflating one compressed segment of a chunked copy on its own: a piece of raw
// deflate data that starts on a byte boundary with an empty dictionary, as a launcher
// that fetched it by range has it, and holds exactly one chunk of the file. Publish
// ends each segment with a full flush so that it can be so inflated. The launcher
// inflates what it fetches here, and publish and verify check every segment here, so
// publish never writes a segment the launcher refuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct inflate_state;

// The content of the raw deflate `data`, when it inflates whole to exactly `length`
// bytes; none when it is damaged, ends early, or would give more (inflating stops
// just past `length`, so a lying segment costs no more memory than an honest one).
std::optional<std::string> inflateSegment(const unsigned char* data, std::size_t size,
                                          std::int64_t length);

// True when `segment` ends with the empty stored block of a full flush, as publish
// ends every segment so that the next one starts on a byte boundary with no history.
// The launcher does not ask it of what it fetches (the chunk's hash decides); publish
// and verify do, so that a segment whose listed length cuts its flush short is named
// itself, not the segment after it.
bool endsInFullFlush(std::span<const std::uint8_t> segment);

// Inflates segments one after another as `inflateSegment` does, reusing its decoder
// and its buffer: for checking the many segments of a copy.
class SegmentInflater {
public:
    SegmentInflater();
    ~SegmentInflater();
    SegmentInflater(const SegmentInflater&) = delete;
    SegmentInflater& operator=(const SegmentInflater&) = delete;

    // The content of `segment`, valid until the next call; none where `inflateSegment`
    // gives none.
    std::optional<std::span<const std::uint8_t>> inflate(std::span<const std::uint8_t> segment,
                                                         std::int64_t length);

private:
    std::unique_ptr<inflate_state> state;
    std::vector<std::uint8_t> buffer;
};
