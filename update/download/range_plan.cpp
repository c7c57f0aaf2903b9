/*
 * Joins missing segments into requests in one pass, then compares their total with the size of the
 * whole copy; the segments must come in ascending offset order, as each is tested against the last
 * request only.
 */
#include "update/download/range_plan.h"

namespace {

// True when `segment` can extend the request `open` without passing a gap or the size
// of a request.
bool extends(const ByteRange& open, const CopySegment& segment, std::int64_t requestBytes) {
    // `last` is inclusive: a request ending at byte 999 and a segment at 1500 leave a gap of 500.
    const std::int64_t gap = segment.offset - (open.last + 1);
    const std::int64_t grown = segment.offset + segment.length - open.first;
    return gap <= RANGE_GAP_BYTES && grown <= requestBytes;
}

}  // namespace

RangePlan planRanges(const std::vector<CopySegment>& segments, std::int64_t copySize,
                     std::int64_t requestBytes) {
    RangePlan plan;
    for (const CopySegment& segment : segments) {
        if (!segment.missing || segment.length <= 0) {
            continue;
        }
        const std::int64_t last = segment.offset + segment.length - 1;
        if (!plan.requests.empty() && extends(plan.requests.back(), segment, requestBytes)) {
            plan.requests.back().last = last;
        } else {
            plan.requests.push_back({segment.offset, last});
        }
    }
    for (const ByteRange& request : plan.requests) {
        plan.plannedBytes += request.length();
    }
    // Joined gaps count as planned bytes. For a copy of 100000 bytes, 70000 planned still go by
    // range and 70001 do not.
    if (!rangesWorthwhile(copySize) || plan.plannedBytes * 100 > copySize * WHOLE_COPY_PERCENT) {
        return {FetchWay::WholeCopy, {}, copySize};
    }
    return plan;
}
