// The range requests that fetch the changed chunks of a file: the compressed segments
// a file is missing, in order, joined into runs across small gaps and cut into
// requests of a bounded size. A plan that would fetch most of the compressed copy
// takes the whole copy instead, which costs one request and checks the same.
#pragma once

#include <cstdint>
#include <vector>

#include "network/http_transfer.h"

// Runs of missing segments this close are joined: fetching the gap costs less than
// another request and its round trip.
constexpr std::int64_t RANGE_GAP_BYTES = 4 * 1024;
// A request asks for at most this much, so that the bytes of one in memory are bounded;
// a run with many workers gives each less (their share of the held downloads' budget).
// A segment longer than that is a request of its own: the index bounds its length.
constexpr std::int64_t MAX_RANGE_REQUEST_BYTES = 4 * 1024 * 1024;
// A compressed copy smaller than this is always taken whole: a request and its index
// cost about as much as the copy.
constexpr std::int64_t MIN_RANGED_COPY_BYTES = 64 * 1024;
// A plan past this share of the compressed copy, in percent, takes the whole copy.
constexpr std::int64_t WHOLE_COPY_PERCENT = 70;

// One compressed segment of the copy, where it starts and how long it is, and whether
// this computer lacks its chunk.
struct CopySegment {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    bool missing = false;
};

// How a file is to be fetched.
enum class FetchWay { Ranges, WholeCopy };

struct RangePlan {
    FetchWay way = FetchWay::Ranges;
    // The requests, in the order of the copy; none when every chunk is here.
    std::vector<ByteRange> requests;
    // What the requests fetch, or the copy's size when it is taken whole.
    std::int64_t plannedBytes = 0;
};

// True when a copy of `copySize` bytes is large enough to be fetched by range.
constexpr bool rangesWorthwhile(std::int64_t copySize) {
    return copySize >= MIN_RANGED_COPY_BYTES;
}

// Plans the requests for the missing ones of `segments` (in the order of the copy)
// of a compressed copy of `copySize` bytes, each of at most `requestBytes` but for a
// single segment longer than that.
RangePlan planRanges(const std::vector<CopySegment>& segments, std::int64_t copySize,
                     std::int64_t requestBytes = MAX_RANGE_REQUEST_BYTES);
