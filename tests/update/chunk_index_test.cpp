/*
 * Checks the binary chunk index in both directions: writing an index to bytes, and reading bytes
 * back into either an index or a reason for refusing them. One valid sample of three chunks is the
 * base for nearly everything. The refusal test damages its bytes, or changes its fields and writes
 * it again, and expects one particular reason each time. Segment offsets and the text form of
 * SHA-256 digests are tested at the end.
 */
#include "update/chunk_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace {

// The header ends right after the 4-byte count at 108. An entry is a 16-byte hash followed by two
// 4-byte lengths, unpacked first and then compressed. These numbers are written out here, so a
// changed layout fails the tests.
constexpr std::size_t HEADER_SIZE = 112;
constexpr std::size_t ENTRY_SIZE = 24;
// Where the header's fields lie in the written bytes.
constexpr std::size_t FILE_SIZE_AT = 20;
constexpr std::size_t COPY_SIZE_AT = 60;
constexpr std::size_t FIRST_OFFSET_AT = 100;
constexpr std::size_t COUNT_AT = 108;

// Consecutive bytes from the seed on, wrapping at 256, so that different seeds give different
// hashes and a swapped byte order is noticed.
ChunkHash hashOf(std::uint8_t seed) {
    ChunkHash hash{};
    for (std::size_t i = 0; i < hash.size(); ++i) {
        hash[i] = static_cast<std::uint8_t>(seed + i);
    }
    return hash;
}

// An index of three chunks whose segments fill the copy but for its 8-byte trailer.
ChunkIndex sampleIndex() {
    ChunkIndex index;
    // Must equal the sum of the unpacked lengths, 69642, or reading refuses the index with
    // SizeMismatch.
    index.fileSize = 4096 + 65536 + 10;
    index.fileSha256.fill(0xaa);
    index.firstSegmentOffset = 10;
    index.chunks = {{hashOf(1), 4096, 100}, {hashOf(2), 65536, 65541}, {hashOf(3), 10, 15}};
    index.copySize = 10 + 100 + 65541 + 15 + 2 + 8;
    index.copySha256.fill(0xbb);
    return index;
}

// Overwrites a field in place, lowest byte first, so the count 4 becomes 04 00 00 00. The string
// must already reach to at + width, and width may be at most 8.
void putNumber(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<char>(value >> (8 * i));
    }
}

TEST(ChunkIndexTest, ReadsBackWhatIsWritten) {
    ChunkIndex empty = sampleIndex();
    // No bytes and no chunks belong together: this pair is a valid index, while a chunk in a file
    // of no bytes is refused.
    empty.fileSize = 0;
    empty.chunks.clear();
    for (const ChunkIndex& index : {sampleIndex(), empty}) {
        const std::string bytes = chunkIndexBytes(index);
        EXPECT_EQ(bytes.size(), HEADER_SIZE + index.chunks.size() * ENTRY_SIZE);
        const ChunkIndexReading reading = readChunkIndex(bytes);
        ASSERT_TRUE(reading.index) << describe(reading.refusal);
        EXPECT_EQ(*reading.index, index);
        EXPECT_EQ(reading.refusal, ChunkIndexRefusal::None);
    }
}

// The layout both sides code against: magic, then little-endian fields.
TEST(ChunkIndexTest, WritesTheFixedLayout) {
    const std::string bytes = chunkIndexBytes(sampleIndex());
    EXPECT_EQ(bytes.substr(0, 8), "TVCHUNK1");
    // The length is passed explicitly because the text contains zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(bytes.substr(8, 12),
              std::string("\x00\x10\x00\x00\x00\x40\x00\x00\x00\x00\x01\x00", 12));
    EXPECT_EQ(bytes.substr(FILE_SIZE_AT, 8), std::string("\x0a\x10\x01\x00\x00\x00\x00\x00", 8));
    EXPECT_EQ(bytes.substr(28, 32), std::string(32, '\xaa'));
    EXPECT_EQ(bytes.substr(68, 32), std::string(32, '\xbb'));
    EXPECT_EQ(bytes.substr(COUNT_AT, 4), std::string("\x03\x00\x00\x00", 4));
    EXPECT_EQ(bytes.substr(HEADER_SIZE, 16),
              std::string(reinterpret_cast<const char*>(hashOf(1).data()), 16));
    EXPECT_EQ(bytes.substr(HEADER_SIZE + 16, 8),
              std::string("\x00\x10\x00\x00\x64\x00\x00\x00", 8));
}

// An index comes from the server: every length it gives must be bounded by the file
// and the copy before a launcher plans a range or a buffer from it.
TEST(ChunkIndexTest, RefusesAnIndexThatDoesNotHoldTogether) {
    using Edit = std::function<void(std::string&)>;
    // Turns a change of the fields into an edit of the bytes by writing a changed sample over
    // them. The change is captured by value because the returned function outlives this call.
    const auto editIndex = [](std::function<void(ChunkIndex&)> change) -> Edit {
        return [change](std::string& bytes) {
            ChunkIndex index = sampleIndex();
            change(index);
            bytes = chunkIndexBytes(index);
        };
    };
    struct Case {
        const char* name;
        Edit edit;
        ChunkIndexRefusal refusal;
    };
    // Used as a first offset, values this high wrap around. MAX - 100 plus the 65656 segment bytes
    // comes to 65555 in 64 bits, which is below the copy size of 65676, so a plain sum would
    // accept it.
    const std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    const Case cases[] = {
        {"larger than the cap", [](std::string& b) { b.resize(MAX_CHUNK_INDEX_SIZE + 1); },
         ChunkIndexRefusal::TooLarge},
        {"other magic", [](std::string& b) { b[7] = '2'; }, ChunkIndexRefusal::WrongMagic},
        {"empty", [](std::string& b) { b.clear(); }, ChunkIndexRefusal::WrongMagic},
        {"only the magic", [](std::string& b) { b.resize(8); }, ChunkIndexRefusal::WrongLength},
        {"header cut short", [](std::string& b) { b.resize(HEADER_SIZE - 1); },
         ChunkIndexRefusal::WrongLength},
        {"one byte more", [](std::string& b) { b += '\0'; }, ChunkIndexRefusal::WrongLength},
        {"one byte less", [](std::string& b) { b.pop_back(); }, ChunkIndexRefusal::WrongLength},
        {"count too high", [](std::string& b) { putNumber(b, COUNT_AT, 4, 4); },
         ChunkIndexRefusal::WrongLength},
        {"count wraps", [](std::string& b) { putNumber(b, COUNT_AT, 0xffffffff, 4); },
         ChunkIndexRefusal::WrongLength},
        {"empty chunk", editIndex([](ChunkIndex& i) { i.chunks[2].unpackedLength = 0; }),
         ChunkIndexRefusal::BadChunkLength},
        {"chunk above the maximum", editIndex([](ChunkIndex& i) {
             // One byte moves from the last chunk to this one. The total stays 69642, so only the
             // length 65537 can be the reason for the refusal.
             i.chunks[1].unpackedLength += 1;
             i.chunks[2].unpackedLength -= 1;
         }),
         ChunkIndexRefusal::BadChunkLength},
        {"segment of no bytes", editIndex([](ChunkIndex& i) { i.chunks[0].compressedLength = 0; }),
         ChunkIndexRefusal::BadChunkLength},
        {"chunks short of the file", [](std::string& b) { putNumber(b, FILE_SIZE_AT, 69643, 8); },
         ChunkIndexRefusal::SizeMismatch},
        {"chunks beyond the file", editIndex([](ChunkIndex& i) { i.fileSize -= 1; }),
         ChunkIndexRefusal::SizeMismatch},
        {"a file of no bytes with a chunk", editIndex([](ChunkIndex& i) {
             i.fileSize = 10;
             i.chunks = {{hashOf(3), 10, 15}};
             i.fileSize = 0;
         }),
         ChunkIndexRefusal::SizeMismatch},
        {"segments past the copy",
         [](std::string& b) { putNumber(b, COPY_SIZE_AT, 10 + 100 + 65541 + 14, 8); },
         ChunkIndexRefusal::SegmentsPastCopy},
        {"first segment past the copy",
         [](std::string& b) { putNumber(b, FIRST_OFFSET_AT, MAX, 8); },
         ChunkIndexRefusal::SegmentsPastCopy},
        {"offset plus segments overflow",
         [MAX](std::string& b) { putNumber(b, FIRST_OFFSET_AT, MAX - 100, 8); },
         ChunkIndexRefusal::SegmentsPastCopy},
    };
    // Some cases break several rules, and the expected reason fixes the order of the checks. An
    // empty input has a wrong length too but reports the magic; a chunk of length 0 also makes the
    // sum 10 bytes short but reports the chunk length.
    for (const Case& c : cases) {
        std::string bytes = chunkIndexBytes(sampleIndex());
        c.edit(bytes);
        const ChunkIndexReading reading = readChunkIndex(bytes);
        EXPECT_FALSE(reading.index) << c.name;
        EXPECT_EQ(reading.refusal, c.refusal) << c.name << ": " << describe(reading.refusal);
    }
}

TEST(ChunkIndexTest, SegmentsFollowEachOtherFromTheFirstOffset) {
    // One offset more than there are chunks: the last, 65651 + 15 = 65666, is where the final
    // segment ends. Without chunks only the first offset is left.
    const std::vector<std::uint64_t> expected = {10, 110, 65651, 65666};
    EXPECT_EQ(segmentOffsets(sampleIndex()), expected);
    ChunkIndex empty;
    empty.firstSegmentOffset = 10;
    EXPECT_EQ(segmentOffsets(empty), std::vector<std::uint64_t>{10});
}

TEST(Sha256TextTest, DigestsConvertBothWays) {
    // 8 + 56 characters make the 64 that 32 bytes need.
    const std::string text = "00ff10a0" + std::string(56, '7');
    const std::optional<Sha256Bytes> digest = sha256FromText(text);
    ASSERT_TRUE(digest);
    EXPECT_EQ((*digest)[0], 0x00);
    EXPECT_EQ((*digest)[1], 0xff);
    EXPECT_EQ((*digest)[2], 0x10);
    EXPECT_EQ((*digest)[3], 0xa0);
    EXPECT_EQ(sha256Text(*digest), text);
    // Upper case is refused along with wrong lengths and the non-hex "g", so a digest has exactly
    // one accepted text.
    for (const std::string& bad :
         {std::string("00FF10a0") + std::string(56, '7'), std::string(63, '7'),
          std::string(65, '7'), std::string(63, '7') + "g", std::string()}) {
        EXPECT_FALSE(sha256FromText(bad)) << bad;
    }
}

}  // namespace
