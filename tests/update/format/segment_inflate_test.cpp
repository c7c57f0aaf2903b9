#include "update/format/segment_inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

// `content` compressed at `level` as one raw deflate segment ending with a full flush,
// as a chunked copy holds each chunk.
std::string segmentOf(const std::string& content, int level) {
    z_stream stream{};
    deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, content.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FULL_FLUSH);
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    return out;
}

std::string sampleContent() {
    std::string content;
    for (int index = 0; content.size() < 20000; ++index) {
        content += "asset " + std::to_string(index * 7919 % 1000) + ";";
    }
    return content;
}

TEST(SegmentInflateTest, OnlyASegmentOfExactlyTheListedLengthInflates) {
    const std::string content = sampleContent();
    const auto length = static_cast<std::int64_t>(content.size());
    const std::string packed = segmentOf(content, 9);
    std::string damaged = packed;
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0xff);
    struct Case {
        const char* name;
        std::string segment;
        std::int64_t length;
        bool inflates;
    };
    const Case cases[] = {
        {"compressed", packed, length, true},
        {"stored", segmentOf(content, 0), length, true},
        {"an empty chunk", segmentOf("", 9), 0, true},
        {"listed longer than it is", packed, length + 1, false},
        {"listed shorter than it is", packed, length - 1, false},
        {"cut short", packed.substr(0, packed.size() - 7), length, false},
        {"followed by another segment", packed + segmentOf("more", 9), length, false},
        {"not deflate at all", std::string(64, '\xff'), length, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* data = reinterpret_cast<const unsigned char*>(c.segment.data());
        const std::optional<std::string> inflated =
            inflateSegment(data, c.segment.size(), c.length);
        ASSERT_EQ(inflated.has_value(), c.inflates);
        if (c.inflates) {
            EXPECT_TRUE(*inflated == content.substr(0, static_cast<std::size_t>(c.length)));
        }
    }
    // A damaged segment either fails or gives other bytes, which the chunk hash catches.
    const auto* data = reinterpret_cast<const unsigned char*>(damaged.data());
    const std::optional<std::string> inflated = inflateSegment(data, damaged.size(), length);
    EXPECT_TRUE(!inflated || *inflated != content);
}

}  // namespace
