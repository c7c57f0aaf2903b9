#include "update/format/segment_inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The raw deflate output of one stream fed `pieces` in turn, each followed by its own
// flush; one string of output per piece.
std::vector<std::string> deflatePieces(const std::vector<std::pair<std::string, int>>& pieces,
                                       int level) {
    z_stream stream{};
    deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<std::string> outputs;
    for (const auto& [content, flush] : pieces) {
        std::string out(deflateBound(&stream, content.size()) + 64, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
        stream.avail_in = static_cast<uInt>(content.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, flush);
        out.resize(out.size() - stream.avail_out);
        outputs.push_back(std::move(out));
    }
    deflateEnd(&stream);
    return outputs;
}

// `content` compressed at `level` as one raw deflate segment ending with `flush`; a
// chunked copy ends each chunk with a full flush.
std::string segmentOf(const std::string& content, int level = 9, int flush = Z_FULL_FLUSH) {
    return deflatePieces({{content, flush}}, level)[0];
}

std::string sampleContent() {
    std::string content;
    for (int index = 0; content.size() < 20000; ++index) {
        content += "asset " + std::to_string(index * 7919 % 1000) + ";";
    }
    return content;
}

struct SegmentCase {
    const char* name;
    std::string segment;
    std::int64_t length;
    bool inflates;
    std::string content{};  // what it inflates to, when it does
};

std::vector<SegmentCase> segmentCases() {
    const std::string content = sampleContent();
    const auto length = static_cast<std::int64_t>(content.size());
    const std::string packed = segmentOf(content, 9);
    // The second of two segments after a sync flush uses the first as its dictionary;
    // after a full flush it does not.
    const std::vector<std::string> synced =
        deflatePieces({{content, Z_SYNC_FLUSH}, {content, Z_SYNC_FLUSH}}, 9);
    const std::vector<std::string> flushed =
        deflatePieces({{content, Z_FULL_FLUSH}, {content, Z_FULL_FLUSH}}, 9);
    const std::string emptyStoredBlock("\x00\x00\x00\xff\xff", 5);
    const std::string emptyFinalBlock("\x03\x00", 2);
    return {
        {"compressed", packed, length, true, content},
        {"stored", segmentOf(content, 0), length, true, content},
        {"an empty chunk", segmentOf("", 9), 0, true},
        {"listed longer than it is", packed, length + 1, false},
        {"listed shorter than it is", packed, length - 1, false},
        {"cut short", packed.substr(0, packed.size() - 7), length, false},
        {"followed by another segment", packed + segmentOf("more", 9), length, false},
        {"not deflate at all", std::string(64, '\xff'), length, false},
        // The content is what decides, not how the compressor ended the segment: the
        // chunk's hash checks what it inflates to.
        {"the second after a full flush", flushed[1], length, true, content},
        {"ending in a sync flush", synced[0], length, true, content},
        {"the second after a sync flush, using the first as dictionary", synced[1], length, false},
        {"ending in a partial flush", segmentOf(content, 9, Z_PARTIAL_FLUSH), length, true,
         content},
        {"ending in a final block", segmentOf(content, 9, Z_FINISH), length, true, content},
        {"a final block after the full flush", packed + emptyFinalBlock, length, true, content},
        {"an empty stored block after the full flush", packed + emptyStoredBlock, length, true,
         content},
        {"the first byte of a block after the full flush", packed + std::string(1, '\0'), length,
         true, content},
        {"bytes no block starts with after the full flush", packed + "\xff\xff", length, false},
        {"without the length fields of its flush", packed.substr(0, packed.size() - 4), length,
         true, content},
        {"no bytes for an empty chunk", "", 0, true},
        {"no bytes for a chunk of five", "", 5, false},
        {"a length below zero", packed, -1, false},
        {"a length past what the decoder counts", packed, INT32_MAX, false},
    };
}

// The launcher inflates a fetched segment with `inflateSegment`; publish and verify
// check every segment with one reused `SegmentInflater`. Both give every verdict and
// every content alike, so publish never writes a segment a launcher refuses.
TEST(SegmentInflateTest, OnlyASegmentOfExactlyTheListedLengthInflates) {
    SegmentInflater reused;
    for (const SegmentCase& c : segmentCases()) {
        SCOPED_TRACE(c.name);
        const auto* data = reinterpret_cast<const unsigned char*>(c.segment.data());
        const std::optional<std::string> alone = inflateSegment(data, c.segment.size(), c.length);
        ASSERT_EQ(alone.has_value(), c.inflates);
        const std::optional<std::span<const std::uint8_t>> checked =
            reused.inflate({data, c.segment.size()}, c.length);
        ASSERT_EQ(checked.has_value(), c.inflates);
        if (c.inflates) {
            EXPECT_TRUE(*alone == c.content);
            EXPECT_TRUE(std::string(checked->begin(), checked->end()) == c.content);
        }
    }
}

// Publish ends every segment with a full flush and verify asks it of each, beyond what
// the launcher asks: a listed length one byte short is then the fault of its own
// segment, not of the next.
TEST(SegmentInflateTest, OnlyASegmentEndingInAFlushEndsInAFullFlush) {
    const std::string content = sampleContent();
    const std::string packed = segmentOf(content, 9);
    const struct {
        const char* name;
        std::string segment;
        bool flushed;
    } cases[] = {
        {"compressed", packed, true},
        {"stored", segmentOf(content, 0), true},
        {"an empty chunk", segmentOf("", 9), true},
        {"ending in a sync flush", segmentOf(content, 9, Z_SYNC_FLUSH), true},
        {"ending in a final block", segmentOf(content, 9, Z_FINISH), false},
        {"one byte short", packed.substr(0, packed.size() - 1), false},
        {"no bytes", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* data = reinterpret_cast<const std::uint8_t*>(c.segment.data());
        EXPECT_EQ(endsInFullFlush({data, c.segment.size()}), c.flushed);
    }
}

TEST(SegmentInflateTest, ADamagedSegmentFailsOrGivesOtherBytes) {
    const std::string content = sampleContent();
    const auto length = static_cast<std::int64_t>(content.size());
    std::string damaged = segmentOf(content, 9);
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0xff);
    // Either fails or gives other bytes, which the chunk hash catches.
    const auto* data = reinterpret_cast<const unsigned char*>(damaged.data());
    const std::optional<std::string> inflated = inflateSegment(data, damaged.size(), length);
    EXPECT_TRUE(!inflated || *inflated != content);
    SegmentInflater reused;
    const auto checked = reused.inflate({data, damaged.size()}, length);
    EXPECT_TRUE(!checked || std::string(checked->begin(), checked->end()) != content);
}

}  // namespace
