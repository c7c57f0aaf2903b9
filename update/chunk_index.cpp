/*
 * Reads and writes the binary chunk index: a fixed header followed by one fixed-size entry per
 * chunk, with numbers in little-endian order. Reading goes from cheap to costly: size limit,
 * magic, header length, then the fields and the chunk count, and last the sums of the chunk
 * lengths against the two listed sizes. A failed step ends the reading with its own refusal and no
 * index. The writer appends the same fields in the same order, so a change to the layout has to be
 * made on both sides and in the size constants. The remaining functions turn an index into segment
 * offsets and digests into text and back.
 */
#include "update/chunk_index.h"

#include <cstring>

#include "update/hex_digest.h"

namespace {

// Eight characters, which the first term of HEADER_SIZE counts; FieldReader starts reading right
// behind them.
constexpr std::string_view MAGIC = "TVCHUNK1";
// In order: magic, three chunking parameters, file size and digest, copy size and digest, first
// segment offset, chunk count. That makes 112 bytes.
constexpr std::size_t HEADER_SIZE = 8 + 3 * 4 + 8 + 32 + 8 + 32 + 8 + 4;
constexpr std::size_t CHUNK_ENTRY_SIZE = CHUNK_HASH_SIZE + 4 + 4;

// Reads little-endian fields one after the other; the caller has checked the length.
class FieldReader {
public:
    // Keeps a view, not a copy, so the bytes must outlive the reader.
    explicit FieldReader(std::string_view bytes) : bytes(bytes) {}

    std::uint64_t number(std::size_t width) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            // The cast to an unsigned byte comes before widening; a negative char would otherwise
            // set all the higher bits. The bytes 02 01 read with width 2 give 2 + 1 * 256 = 258.
            value |= std::uint64_t{static_cast<std::uint8_t>(bytes[at + i])} << (8 * i);
        }
        at += width;
        return value;
    }
    std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }
    std::uint64_t u64() { return number(8); }

    template <std::size_t N>
    std::array<std::uint8_t, N> raw() {
        std::array<std::uint8_t, N> value{};
        std::memcpy(value.data(), bytes.data() + at, N);
        at += N;
        return value;
    }

private:
    std::string_view bytes;
    std::size_t at = MAGIC.size();
};

// The inverse of FieldReader::number: 258 with width 4 becomes 02 01 00 00. Bits beyond the width
// are dropped.
void appendNumber(std::string& out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

template <std::size_t N>
void appendRaw(std::string& out, const std::array<std::uint8_t, N>& value) {
    out.append(reinterpret_cast<const char*>(value.data()), N);
}

// The fields of an index at least a header long; nothing when the chunk count does
// not fit the length.
std::optional<ChunkIndex> readFields(std::string_view bytes) {
    FieldReader reader(bytes);
    ChunkIndex index;
    index.parameters.minSize = reader.u32();
    index.parameters.averageSize = reader.u32();
    index.parameters.maxSize = reader.u32();
    index.fileSize = reader.u64();
    index.fileSha256 = reader.raw<SHA256_SIZE>();
    index.copySize = reader.u64();
    index.copySha256 = reader.raw<SHA256_SIZE>();
    index.firstSegmentOffset = reader.u64();
    const std::uint32_t count = reader.u32();
    // Compared before the resize, so a false count cannot ask for a huge allocation. The product
    // is taken in 64 bits because it could wrap in 32, and the match is exact: trailing bytes are
    // refused like missing ones.
    if (bytes.size() != HEADER_SIZE + std::uint64_t{count} * CHUNK_ENTRY_SIZE) {
        return std::nullopt;
    }
    index.chunks.resize(count);
    for (IndexedChunk& chunk : index.chunks) {
        chunk.hash = reader.raw<CHUNK_HASH_SIZE>();
        chunk.unpackedLength = reader.u32();
        chunk.compressedLength = reader.u32();
    }
    return index;
}

// The checks of the chunks' lengths against the file and its compressed copy.
ChunkIndexRefusal checkLengths(const ChunkIndex& index) {
    std::uint64_t unpacked = 0;
    std::uint64_t compressed = 0;
    for (const IndexedChunk& chunk : index.chunks) {
        if (chunk.unpackedLength == 0 || chunk.unpackedLength > index.parameters.maxSize ||
            chunk.compressedLength == 0) {
            return ChunkIndexRefusal::BadChunkLength;
        }
        unpacked += chunk.unpackedLength;
        compressed += chunk.compressedLength;
    }
    // An index without chunks passes only for a file of size 0.
    if (unpacked != index.fileSize) {
        return ChunkIndexRefusal::SizeMismatch;
    }
    // The sums are below 2^48 each, so only the offset itself can overflow.
    if (index.firstSegmentOffset > index.copySize ||
        compressed > index.copySize - index.firstSegmentOffset) {
        // Bytes behind the last segment are allowed. With a copy of 100 bytes and a first offset
        // of 10, segments of 90 bytes in all pass and 91 are refused. The offset is compared first
        // so that the subtraction cannot wrap below zero.
        return ChunkIndexRefusal::SegmentsPastCopy;
    }
    return ChunkIndexRefusal::None;
}

// Keeps the rule that a reading with a refusal carries no index.
ChunkIndexReading refused(ChunkIndexRefusal refusal) {
    return {std::nullopt, refusal};
}

}  // namespace

ChunkIndexReading readChunkIndex(std::string_view bytes) {
    if (bytes.size() > MAX_CHUNK_INDEX_SIZE) {
        return refused(ChunkIndexRefusal::TooLarge);
    }
    // On input shorter than the magic, substr returns what there is, so empty input is refused
    // here as WrongMagic, not as WrongLength.
    if (bytes.substr(0, MAGIC.size()) != MAGIC) {
        return refused(ChunkIndexRefusal::WrongMagic);
    }
    // FieldReader does no bounds checks, so the whole header must be present before readFields
    // runs.
    if (bytes.size() < HEADER_SIZE) {
        return refused(ChunkIndexRefusal::WrongLength);
    }
    std::optional<ChunkIndex> index = readFields(bytes);
    if (!index) {
        return refused(ChunkIndexRefusal::WrongLength);
    }
    const ChunkIndexRefusal refusal = checkLengths(*index);
    if (refusal != ChunkIndexRefusal::None) {
        return refused(refusal);
    }
    return {std::move(index), ChunkIndexRefusal::None};
}

// Does not check the index; lengths and sums that readChunkIndex would refuse are written as they
// are.
std::string chunkIndexBytes(const ChunkIndex& index) {
    std::string out(MAGIC);
    out.reserve(HEADER_SIZE + index.chunks.size() * CHUNK_ENTRY_SIZE);
    appendNumber(out, index.parameters.minSize, 4);
    appendNumber(out, index.parameters.averageSize, 4);
    appendNumber(out, index.parameters.maxSize, 4);
    appendNumber(out, index.fileSize, 8);
    appendRaw(out, index.fileSha256);
    appendNumber(out, index.copySize, 8);
    appendRaw(out, index.copySha256);
    appendNumber(out, index.firstSegmentOffset, 8);
    // The count has four bytes in the format, so an index must hold fewer than 2^32 chunks.
    appendNumber(out, index.chunks.size(), 4);
    for (const IndexedChunk& chunk : index.chunks) {
        appendRaw(out, chunk.hash);
        appendNumber(out, chunk.unpackedLength, 4);
        appendNumber(out, chunk.compressedLength, 4);
    }
    return out;
}

// Segments lie back to back, so each offset is the sum of the lengths before it. A first offset of
// 10 and lengths 5 and 7 give 10, 15, 22. The extra last value is the end of the last segment, so
// chunk i spans offsets[i] up to offsets[i + 1], and an empty index still gives one value.
std::vector<std::uint64_t> segmentOffsets(const ChunkIndex& index) {
    std::vector<std::uint64_t> offsets;
    offsets.reserve(index.chunks.size() + 1);
    std::uint64_t offset = index.firstSegmentOffset;
    for (const IndexedChunk& chunk : index.chunks) {
        offsets.push_back(offset);
        offset += chunk.compressedLength;
    }
    offsets.push_back(offset);
    return offsets;
}

std::string sha256Text(const Sha256Bytes& digest) {
    return lowerHex(digest.data(), digest.size());
}

std::optional<Sha256Bytes> sha256FromText(std::string_view text) {
    // Guarantees two digits for each byte and no characters outside 0-9 and a-f, which the digit
    // conversion below relies on.
    if (!isLowerHex(text, 2 * SHA256_SIZE)) {
        return std::nullopt;
    }
    const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    Sha256Bytes digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // The first digit is the high half: "a7" gives 10 * 16 + 7 = 167.
        digest[i] = static_cast<std::uint8_t>(digit(text[2 * i]) * 16 + digit(text[2 * i + 1]));
    }
    return digest;
}

const char* describe(ChunkIndexRefusal refusal) {
    switch (refusal) {
        case ChunkIndexRefusal::None:
            return "the chunk index is sound";
        case ChunkIndexRefusal::TooLarge:
            return "the chunk index is larger than any index can be";
        case ChunkIndexRefusal::WrongMagic:
            return "the file is not a chunk index of this format";
        case ChunkIndexRefusal::WrongLength:
            return "the chunk index's length does not fit its chunk count";
        case ChunkIndexRefusal::BadChunkLength:
            return "the chunk index lists a chunk of an impossible length";
        case ChunkIndexRefusal::SizeMismatch:
            return "the chunk index's chunks do not add up to the file's size";
        case ChunkIndexRefusal::SegmentsPastCopy:
            return "the chunk index's segments end beyond the compressed copy";
    }
    // Reached only by a value that is none of the enumerators above.
    return "the chunk index was refused";
}
