// Inflating one compressed segment of a chunked copy on its own: a piece of raw
// deflate data that starts on a byte boundary with an empty dictionary and ends with
// a full flush, so that it holds exactly one chunk of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The content of the raw deflate `data`, when it inflates whole to exactly `length`
// bytes; none when it is damaged, ends early, or would give more (inflating stops
// just past `length`, so a lying segment costs no more memory than an honest one).
std::optional<std::string> inflateSegment(const unsigned char* data, std::size_t size,
                                          std::int64_t length);
