/*
 * Pins the binary chunk index from both ends: chunkIndexBytes turns a ChunkIndex into bytes, and
 * readChunkIndex gives back either the index or the reason for refusing it. Most tests start from
 * sampleIndex(). The refusal cases then spoil it in one of two ways: by patching the written
 * bytes, for what the writer would not produce, or by changing the ChunkIndex before it is
 * written, so that the encoding stays well-formed and only the meaning is wrong. The offsets
 * derived from an index and the text form of a SHA-256 digest are checked at the end.
 */
#include "update/format/chunk_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace {

// Magic 8, three parameters of 4 each, file size 8, file digest 32, copy size 8, copy digest 32,
// first offset 8, count 4: together 112. The entries start right behind.
constexpr std::size_t HEADER_SIZE = 112;
// The sample's entries: each a 16-byte hash and its two lengths, in 4, 4 and 2 bytes.
constexpr std::size_t SAMPLE_ENTRIES_SIZE = 3 * 16 + 4 + 4 + 2;
// Where the header's fields lie in the written bytes.
constexpr std::size_t FILE_SIZE_AT = 20;
constexpr std::size_t COPY_SIZE_AT = 60;
constexpr std::size_t FIRST_OFFSET_AT = 100;
constexpr std::size_t COUNT_AT = 108;

// Consecutive bytes from `seed`, so that hashes differ between chunks and a byte out of order
// within one is noticed.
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
    index.parameters = {4096, 16384, 65536};
    // Must equal the sum of the unpacked lengths, here 69642, or the reader refuses the index with
    // SizeMismatch.
    index.fileSize = 4096 + 65536 + 10;
    index.fileSha256.fill(0xaa);
    index.firstSegmentOffset = 10;
    // The second chunk is exactly the maximum size and its segment is 5 bytes longer than the
    // chunk, which is allowed. The last chunk is below the minimum, as the end of a file may be.
    index.chunks = {{hashOf(1), 4096, 100}, {hashOf(2), 65536, 65541}, {hashOf(3), 10, 15}};
    index.copySize = 10 + 100 + 65541 + 15 + 2 + 8;
    index.copySha256.fill(0xbb);
    return index;
}

// Overwrites `width` bytes at `at`, lowest byte first, without changing the length. The range must
// already exist in `bytes`, and `width` may be at most 8, since a shift by 64 bits is undefined.
void putNumber(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<char>(value >> (8 * i));
    }
}

// The sample's last entry: its unpacked length (10) and its compressed one (15) as
// the difference 5, zigzag-coded.
const std::string LAST_LENGTHS("\x0a\x0a", 2);

// Writes `lengths` in place of the last entry's two lengths.
std::function<void(std::string&)> lastLengths(std::string lengths) {
    // Captured by value, because the returned function outlives the parameter.
    return [lengths](std::string& bytes) {
        // Works because the entries end the index and the sample's last two lengths take one byte
        // each. The entry's hash stays in place.
        bytes.resize(bytes.size() - LAST_LENGTHS.size());
        bytes += lengths;
    };
}

TEST(ChunkIndexTest, ReadsBackWhatIsWritten) {
    ChunkIndex empty = sampleIndex();
    // A file of no bytes has no chunks, and its index is the bare header.
    empty.fileSize = 0;
    empty.chunks.clear();
    // Lengths at the ends of what the numbers can hold: a chunk of the largest size
    // whose segment is far smaller, and one whose segment is as large (a segment far
    // larger than its chunk is refused).
    ChunkIndex extremes = sampleIndex();
    // The reader accepts this maximum although usableChunking refuses one so large: whether a
    // launcher can cut with the parameters is a separate check.
    extremes.parameters.maxSize = 0xffffffff;
    extremes.chunks = {{hashOf(4), 0xffffffff, 1}, {hashOf(5), 0xffffffff, 0xffffffff}};
    // Twice 0xffffffff, so the sum of the lengths has to be kept in 64 bits.
    extremes.fileSize = 0x1fffffffe;
    extremes.copySize = 0x200000000;
    // An index of the first publishers, whose chunks are named by SHA-256.
    ChunkIndex sha256Named = sampleIndex();
    sha256Named.parameters.naming = ChunkNaming::Sha256Prefix;
    const struct {
        ChunkIndex index;
        // Lengths carry 7 bits a byte, so 0xffffffff takes 5. The difference 1 - 0xffffffff is
        // zigzag-coded as 2^33 - 5, also 5 bytes, while a segment as long as its chunk has
        // difference 0, in one byte.
        std::size_t size;
    } cases[] = {{sampleIndex(), HEADER_SIZE + SAMPLE_ENTRIES_SIZE},
                 {sha256Named, HEADER_SIZE + SAMPLE_ENTRIES_SIZE},
                 {empty, HEADER_SIZE},
                 {extremes, HEADER_SIZE + (16 + 5 + 5) + (16 + 5 + 1)}};
    for (const auto& [index, size] : cases) {
        const std::string bytes = chunkIndexBytes(index);
        EXPECT_EQ(bytes.size(), size);
        const ChunkIndexReading reading = readChunkIndex(bytes);
        ASSERT_TRUE(reading.index) << describe(reading.refusal);
        EXPECT_EQ(*reading.index, index);
        EXPECT_EQ(reading.refusal, ChunkIndexRefusal::None);
    }
}

// The layout both sides code against: magic, then little-endian fields.
TEST(ChunkIndexTest, WritesTheFixedLayout) {
    const std::string bytes = chunkIndexBytes(sampleIndex());
    EXPECT_EQ(bytes.substr(0, 8), "TVCHUNK3");
    ChunkIndex sha256Named = sampleIndex();
    sha256Named.parameters.naming = ChunkNaming::Sha256Prefix;
    // The naming is told by the magic alone; the bytes behind it are the same for both.
    EXPECT_EQ(chunkIndexBytes(sha256Named), "TVCHUNK2" + bytes.substr(8));
    EXPECT_EQ(bytes.substr(8, 12),
              std::string("\x00\x10\x00\x00\x00\x40\x00\x00\x00\x00\x01\x00", 12));
    // 4096 + 65536 + 10 = 69642, which is 0x01100a.
    EXPECT_EQ(bytes.substr(FILE_SIZE_AT, 8), std::string("\x0a\x10\x01\x00\x00\x00\x00\x00", 8));
    EXPECT_EQ(bytes.substr(28, 32), std::string(32, '\xaa'));
    EXPECT_EQ(bytes.substr(68, 32), std::string(32, '\xbb'));
    EXPECT_EQ(bytes.substr(COUNT_AT, 4), std::string("\x03\x00\x00\x00", 4));
    EXPECT_EQ(bytes.substr(HEADER_SIZE, 16),
              std::string(reinterpret_cast<const char*>(hashOf(1).data()), 16));
    // 4096 in two bytes, then 100 - 4096 = -3996 zigzag-coded as 7991, in two.
    EXPECT_EQ(bytes.substr(HEADER_SIZE + 16, 4), std::string("\x80\x20\xb7\x3e", 4));
    EXPECT_EQ(bytes.substr(bytes.size() - 2), LAST_LENGTHS);
}

// An index comes from the server: every length it gives must be bounded by the file
// and the copy before a launcher plans a range or a buffer from it.
TEST(ChunkIndexTest, RefusesAnIndexThatDoesNotHoldTogether) {
    using Edit = std::function<void(std::string&)>;
    // Replaces the bytes handed in with those of a changed sample. This relies on chunkIndexBytes
    // writing an inconsistent index as it is given.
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
    // For sums that wrap: MAX - 100 plus the segments' 65656 bytes comes to 65555 in 64 bits,
    // which would pass as lying within the copy of 65676 bytes.
    const std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    // The spoilt lengths, decoded: "\x8a\x00" is 10 again, refused so that a number has one
    // spelling. "\x80\x80\x80\x80\x10" is 2^32, one too many for 32 bits. "\x15" is 21, zigzag for
    // -11, which makes the segment 10 - 11 = -1 bytes long. "\xfe\xff\xff\xff\x1f" stands for 2^32
    // - 1, which passes 32 bits once the chunk's 10 is added.
    const Case cases[] = {
        {"larger than the cap", [](std::string& b) { b.resize(MAX_CHUNK_INDEX_SIZE + 1); },
         ChunkIndexRefusal::TooLarge},
        {"other magic", [](std::string& b) { b[7] = '4'; }, ChunkIndexRefusal::WrongMagic},
        {"the earlier fixed-length format", [](std::string& b) { b[7] = '1'; },
         ChunkIndexRefusal::WrongMagic},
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
        {"a length cut short", lastLengths("\x0a\x8a"), ChunkIndexRefusal::WrongLength},
        {"a length in more bytes than it needs", lastLengths(std::string("\x8a\x00\x0a", 3)),
         ChunkIndexRefusal::BadChunkLength},
        {"a length of six bytes", lastLengths("\x80\x80\x80\x80\x80\x01\x0a"),
         ChunkIndexRefusal::BadChunkLength},
        {"a length past 32 bits", lastLengths("\x80\x80\x80\x80\x10\x0a"),
         ChunkIndexRefusal::BadChunkLength},
        {"a segment shorter than nothing", lastLengths("\x0a\x15"),
         ChunkIndexRefusal::BadChunkLength},
        {"a segment past 32 bits", lastLengths("\x0a\xfe\xff\xff\xff\x1f"),
         ChunkIndexRefusal::BadChunkLength},
        {"a segment far longer than its chunk deflates to", editIndex([](ChunkIndex& i) {
             i.chunks[1].compressedLength =
                 static_cast<std::uint32_t>(maxSegmentLength(i.chunks[1].unpackedLength) + 1);
             // The copy grows along, so that the segments still fit in it and only the length
             // bound can refuse the index.
             i.copySize += i.chunks[1].compressedLength;
         }),
         ChunkIndexRefusal::BadChunkLength},
        {"empty chunk", editIndex([](ChunkIndex& i) { i.chunks[2].unpackedLength = 0; }),
         ChunkIndexRefusal::BadChunkLength},
        {"chunk above the maximum", editIndex([](ChunkIndex& i) {
             i.chunks[1].unpackedLength += 1;
             // Takes back the byte added above: the sum still matches the file size, which leaves
             // the maximum as the only rule broken.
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
    for (const Case& c : cases) {
        std::string bytes = chunkIndexBytes(sampleIndex());
        c.edit(bytes);
        const ChunkIndexReading reading = readChunkIndex(bytes);
        // A refused index is not handed out in part, so a caller can test `index` alone.
        EXPECT_FALSE(reading.index) << c.name;
        EXPECT_EQ(reading.refusal, c.refusal) << c.name << ": " << describe(reading.refusal);
    }
}

TEST(ChunkIndexTest, SegmentsFollowEachOtherFromTheFirstOffset) {
    // One offset more than there are chunks: segment i runs from offset i up to offset i + 1, and
    // the last offset is the end of the last segment, 65651 + 15.
    const std::vector<std::uint64_t> expected = {10, 110, 65651, 65666};
    EXPECT_EQ(segmentOffsets(sampleIndex()), expected);
    ChunkIndex empty;
    empty.firstSegmentOffset = 10;
    EXPECT_EQ(segmentOffsets(empty), std::vector<std::uint64_t>{10});
}

TEST(Sha256TextTest, DigestsConvertBothWays) {
    const std::string text = "00ff10a0" + std::string(56, '7');
    const std::optional<Sha256Bytes> digest = sha256FromText(text);
    ASSERT_TRUE(digest);
    EXPECT_EQ((*digest)[0], 0x00);
    EXPECT_EQ((*digest)[1], 0xff);
    EXPECT_EQ((*digest)[2], 0x10);
    EXPECT_EQ((*digest)[3], 0xa0);
    EXPECT_EQ(sha256Text(*digest), text);
    // Only 64 lower-case digits are read, so a digest has a single text form and texts can be
    // compared directly.
    for (const std::string& bad :
         {std::string("00FF10a0") + std::string(56, '7'), std::string(63, '7'),
          std::string(65, '7'), std::string(63, '7') + "g", std::string()}) {
        EXPECT_FALSE(sha256FromText(bad)) << bad;
    }
}

}  // namespace
