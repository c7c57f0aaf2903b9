/*
 * Tests how the missing parts of a copy become download requests. planRanges takes segments in
 * file order and the size of the whole copy, and answers with a way to fetch, the byte ranges to
 * ask for and the number of bytes planned. Near segments are joined, long runs are cut, and a copy
 * that is small or mostly missing is fetched whole. The expected ranges are built from the
 * planner's own constants, so the cases follow when those change.
 */
#include "update/download/range_plan.h"

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t KIB = 1024;

// Segments of `length` bytes each, one after the other from `start`, missing where
// `missing` says.
std::vector<CopySegment> segmentsOf(std::int64_t start, std::int64_t length,
                                    const std::vector<bool>& missing) {
    std::vector<CopySegment> segments;
    for (const bool lacks : missing) {
        segments.push_back({start, length, lacks});
        // Moves on for present segments too, so the list has no holes.
        start += length;
    }
    return segments;
}

TEST(RangePlanTest, MissingSegmentsBecomeJoinedRequests) {
    struct Case {
        const char* name;
        std::vector<CopySegment> segments;
        std::int64_t copySize;
        FetchWay way;
        std::vector<ByteRange> requests;
    };
    const std::int64_t big = 100 * KIB;
    // Both ends of a range are inclusive: 16 KiB missing after a first segment at 10 gives 10 + 16
    // KiB to 10 + 32 KiB - 1. A gap of exactly RANGE_GAP_BYTES is joined, while in the next case
    // the missing parts lie RANGE_GAP_BYTES + 1 KiB apart and stay separate. Three halves of
    // MAX_RANGE_REQUEST_BYTES become one full request and one half. The share is inclusive as
    // well: 70 KiB of a 100 KiB copy still goes by ranges, one byte more does not.
    const Case cases[] = {
        {"nothing missing",
         segmentsOf(10, 16 * KIB, {false, false, false}),
         10 * big,
         FetchWay::Ranges,
         {}},
        {"one segment",
         segmentsOf(10, 16 * KIB, {false, true, false}),
         10 * big,
         FetchWay::Ranges,
         {{10 + 16 * KIB, 10 + 32 * KIB - 1}}},
        {"neighbours become one request",
         segmentsOf(0, 16 * KIB, {true, true, false, false, false, false, false}),
         big,
         FetchWay::Ranges,
         {{0, 32 * KIB - 1}}},
        {"a gap as small as the join is fetched with its neighbours",
         segmentsOf(0, RANGE_GAP_BYTES, {true, false, true, false, false, false, false, false}),
         big,
         FetchWay::Ranges,
         {{0, 3 * RANGE_GAP_BYTES - 1}}},
        {"a wider gap keeps two requests",
         {{0, 8 * KIB, true},
          {8 * KIB, RANGE_GAP_BYTES + 1, false},
          {9 * KIB + RANGE_GAP_BYTES, 8 * KIB, true},
          {17 * KIB + RANGE_GAP_BYTES, big, false}},
         2 * big,
         FetchWay::Ranges,
         {{0, 8 * KIB - 1}, {9 * KIB + RANGE_GAP_BYTES, 17 * KIB + RANGE_GAP_BYTES - 1}}},
        {"a run longer than a request is cut",
         segmentsOf(0, MAX_RANGE_REQUEST_BYTES / 2,
                    {true, true, true, false, false, false, false, false}),
         4 * MAX_RANGE_REQUEST_BYTES,
         FetchWay::Ranges,
         {{0, MAX_RANGE_REQUEST_BYTES - 1},
          {MAX_RANGE_REQUEST_BYTES, MAX_RANGE_REQUEST_BYTES * 3 / 2 - 1}}},
        {"empty segments are never asked for",
         {{0, 0, true}, {0, big, false}},
         big,
         FetchWay::Ranges,
         {}},
        {"exactly the share of the whole copy still goes by ranges",
         segmentsOf(0, 70 * KIB, {true, false, false, false}),
         big,
         FetchWay::Ranges,
         {{0, 70 * KIB - 1}}},
        {"past the share the whole copy is taken",
         segmentsOf(0, 70 * KIB + 1, {true, false}),
         big,
         FetchWay::WholeCopy,
         {}},
        {"a small copy is taken whole",
         segmentsOf(0, KIB, {true, false, false}),
         MIN_RANGED_COPY_BYTES - 1,
         FetchWay::WholeCopy,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RangePlan plan = planRanges(c.segments, c.copySize);
        EXPECT_EQ(plan.way, c.way);
        EXPECT_EQ(plan.requests, c.requests);
        // A whole copy must come with no requests, so its planned size is the copy size alone. For
        // ranges the requests are summed, which counts a joined gap too: two missing segments
        // around one such gap plan three times RANGE_GAP_BYTES.
        std::int64_t planned = c.way == FetchWay::WholeCopy ? c.copySize : 0;
        for (const ByteRange& request : c.requests) {
            planned += request.length();
        }
        EXPECT_EQ(plan.plannedBytes, planned);
    }
}

}  // namespace
