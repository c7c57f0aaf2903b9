#include "update/format/gzip_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/gzip_data.h"
#include "update/format/checksums.h"

namespace {

struct Decoded {
    GzipEnd end;
    std::string content;
    std::string crc;
};

// Decodes `file` handed over in pieces of `piece` bytes; the sink takes at most `room`
// bytes before it asks to stop.
Decoded decode(const std::string& file, std::size_t piece, std::size_t room = std::string::npos) {
    std::string content;
    GzipDecoder decoder([&](const unsigned char* data, std::size_t size) {
        if (content.size() + size > room) {
            return false;
        }
        content.append(reinterpret_cast<const char*>(data), size);
        return true;
    });
    for (std::size_t at = 0; at < file.size(); at += piece) {
        decoder.add(file.data() + at, std::min(piece, file.size() - at));
    }
    const GzipEnd end = decoder.finish();
    return {end, content, crc32Hex(decoder.contentCrc())};
}

TEST(GzipDecoderTest, GivesTheContentOfEveryFixtureInAnyPieces) {
    for (const GzipFixture& fixture : gzipFixtures()) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
            SCOPED_TRACE(std::string(fixture.name) + ", pieces of " + std::to_string(piece));
            const Decoded decoded = decode(fixture.file, piece);
            EXPECT_EQ(decoded.end == GzipEnd::Complete, fixture.whole);
            if (fixture.whole) {
                EXPECT_TRUE(decoded.content == fixture.content);
                EXPECT_EQ(decoded.crc, crcHexOf(fixture.content));
            }
        }
    }
}

// Verify names the fault: a stream cut short, or data that does not hold.
TEST(GzipDecoderTest, TellsACutStreamFromADamagedOne) {
    const std::string member = gzipMember(sampleContent(100000));
    std::string badTrailer = member;
    badTrailer[badTrailer.size() - 8] ^= 0x01;
    const std::pair<std::string, GzipEnd> cases[] = {
        {member.substr(0, member.size() - 1), GzipEnd::Truncated},
        {member.substr(0, 5), GzipEnd::Truncated},
        {member.substr(0, member.size() / 2), GzipEnd::Truncated},
        {badTrailer, GzipEnd::Damaged},
        {"\x1f\x8b" + std::string("not deflate"), GzipEnd::Damaged},
    };
    for (const auto& [file, end] : cases) {
        EXPECT_EQ(decode(file, 4096).end, end);
    }
}

// A sink that has enough stops the stream, gzip or plain: no more is decoded for it.
TEST(GzipDecoderTest, StopsWhenTheSinkAsks) {
    const std::string content = sampleContent(300000);
    for (const std::string& file : {gzipMember(content), content}) {
        const Decoded decoded = decode(file, 1000, 100000);
        EXPECT_EQ(decoded.end, GzipEnd::Stopped);
        EXPECT_LE(decoded.content.size(), 100000u);
        EXPECT_EQ(decoded.content, content.substr(0, decoded.content.size()));
    }
}

}  // namespace
