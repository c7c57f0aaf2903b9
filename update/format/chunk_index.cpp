/*
 * Reads a binary chunk index into a ChunkIndex, writes one in the same layout, and derives segment
 * offsets and digest texts. Reading goes from the size and the magic through the fixed header and
 * the chunk entries to the sums over the lengths, and the first check that fails decides the
 * refusal. The read steps share one FieldReader and its position, so fields must be taken in file
 * order, after the header's length is known to be there. chunkIndexBytes repeats that order, so a
 * change of layout has to be made on both sides.
 */
#include "update/format/chunk_index.h"

#include <cstring>

#include "update/format/hex_digest.h"

namespace {

// The first eight bytes say how the chunks are named; they are otherwise alike.
constexpr std::string_view SHA256_PREFIX_MAGIC = "TVCHUNK2";
constexpr std::string_view XXH3_MAGIC = "TVCHUNK3";
constexpr std::size_t MAGIC_SIZE = 8;
// 112 bytes in all, chunk count included. It has to match what readHeader and the count after it
// consume, because those reads rely on this length alone.
constexpr std::size_t HEADER_SIZE = MAGIC_SIZE + 3 * 4 + 8 + 32 + 8 + 32 + 8 + 4;
// The fewest bytes a chunk's entry takes: its hash and two one-byte numbers.
constexpr std::size_t MIN_CHUNK_ENTRY_SIZE = CHUNK_HASH_SIZE + 2;
// The most bytes a chunk's entry takes: its hash and two numbers of up to 33 bits.
constexpr std::size_t MAX_CHUNK_ENTRY_SIZE = CHUNK_HASH_SIZE + 5 + 5;
// An exclusive bound: lengths are stored in 32 bits, but a variable-length number can carry 35.
constexpr std::uint64_t LENGTH_LIMIT = std::uint64_t{1} << 32;

// Why a chunk's entry could not be read.
enum class EntryFault { None, CutShort, Overlong };

// Reads fields one after the other, little-endian or variable-length; the caller has
// checked the header's length, every variable-length number is checked here.
class FieldReader {
public:
    explicit FieldReader(std::string_view bytes) : bytes(bytes) {}

    // Reads without a bounds check, so it is only for header fields. Each byte is widened to 64
    // bits before its shift, as an 8-byte field shifts by up to 56. The bytes 34 12 00 00 give
    // 0x1234.
    std::uint64_t number(std::size_t width) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            value |= std::uint64_t{static_cast<std::uint8_t>(bytes[at + i])} << (8 * i);
        }
        at += width;
        return value;
    }
    std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }
    std::uint64_t u64() { return number(8); }

    // A variable-length number of at most 35 bits, in as few bytes as it needs.
    std::optional<std::uint64_t> varying(EntryFault& fault) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < 5; ++i) {
            if (at == bytes.size()) {
                fault = EntryFault::CutShort;
                return std::nullopt;
            }
            const auto byte = static_cast<std::uint8_t>(bytes[at++]);
            // The low seven bits come first: the bytes AF 09 give 47 + 9 * 128 = 1199.
            value |= std::uint64_t{byte & 0x7fU} << (7 * i);
            if ((byte & 0x80U) == 0) {
                // A last byte of 0 after others only makes the number longer.
                if (byte == 0 && i > 0) {
                    // Goes to the overlong fault below. The bytes 85 00 would be a second way to
                    // write 5, so each value keeps a single encoding.
                    break;
                }
                return value;
            }
        }
        // Also reached when the fifth byte still has its top bit set.
        fault = EntryFault::Overlong;
        return std::nullopt;
    }

    template <std::size_t N>
    std::optional<std::array<std::uint8_t, N>> raw() {
        // Needs `at` to be within the bytes, since the unsigned difference would otherwise wrap to
        // a huge number.
        if (bytes.size() - at < N) {
            return std::nullopt;
        }
        std::array<std::uint8_t, N> value{};
        std::memcpy(value.data(), bytes.data() + at, N);
        at += N;
        return value;
    }

    bool atEnd() const { return at == bytes.size(); }
    std::size_t left() const { return bytes.size() - at; }

private:
    std::string_view bytes;
    std::size_t at = MAGIC_SIZE;
};

void appendNumber(std::string& out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

// Writes the shortest form, the only one FieldReader::varying accepts: 1199 becomes AF 09, and 0
// still takes one byte.
void appendVarying(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7f) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

template <std::size_t N>
void appendRaw(std::string& out, const std::array<std::uint8_t, N>& value) {
    out.append(reinterpret_cast<const char*>(value.data()), N);
}

std::uint64_t zigzag(std::int64_t value) {
    // Adding 1 before negating keeps even the lowest 64-bit value in range. For -600 this gives 2
    // * 599 + 1 = 1199.
    return value < 0 ? 2 * static_cast<std::uint64_t>(-(value + 1)) + 1
                     : 2 * static_cast<std::uint64_t>(value);
}

std::int64_t unzigzag(std::uint64_t value) {
    // The reverse of zigzag: 1199 halves to 599 and is odd, so the result is -599 - 1 = -600.
    const auto half = static_cast<std::int64_t>(value / 2);
    return value % 2 == 0 ? half : -half - 1;
}

// One chunk's entry; the fault says why there is none.
std::optional<IndexedChunk> readEntry(FieldReader& reader, EntryFault& fault) {
    const std::optional<ChunkHash> hash = reader.raw<CHUNK_HASH_SIZE>();
    if (!hash) {
        fault = EntryFault::CutShort;
        return std::nullopt;
    }
    const std::optional<std::uint64_t> unpacked = reader.varying(fault);
    // Read only when the first number was, so `fault` still tells what went wrong with whichever
    // of the two failed.
    const std::optional<std::uint64_t> difference = unpacked ? reader.varying(fault) : std::nullopt;
    if (!difference) {
        return std::nullopt;
    }
    // An unpacked length of 1000 and a difference of -600 give 400. The sum is signed so that a
    // difference below minus the unpacked length shows up as negative; both terms are under 36
    // bits and cannot overflow it.
    const std::int64_t compressed = static_cast<std::int64_t>(*unpacked) + unzigzag(*difference);
    // Must come before the casts below, which would silently drop the bits above 32.
    if (*unpacked >= LENGTH_LIMIT || compressed < 0 ||
        static_cast<std::uint64_t>(compressed) >= LENGTH_LIMIT) {
        fault = EntryFault::Overlong;
        return std::nullopt;
    }
    return IndexedChunk{*hash, static_cast<std::uint32_t>(*unpacked),
                        static_cast<std::uint32_t>(compressed)};
}

struct FieldsReading {
    std::optional<ChunkIndex> index;
    ChunkIndexRefusal refusal = ChunkIndexRefusal::None;
};

// The statements follow the order of the fields in the file. The digests are dereferenced untested
// because readChunkIndex has already refused anything shorter than the header.
void readHeader(FieldReader& reader, ChunkIndex& index) {
    index.parameters.minSize = reader.u32();
    index.parameters.averageSize = reader.u32();
    index.parameters.maxSize = reader.u32();
    index.fileSize = reader.u64();
    index.fileSha256 = *reader.raw<SHA256_BYTES>();
    index.copySize = reader.u64();
    index.copySha256 = *reader.raw<SHA256_BYTES>();
    index.firstSegmentOffset = reader.u64();
}

// The fields of an index at least a header long, when its chunks' entries fill the
// rest exactly.
FieldsReading readFields(std::string_view bytes, ChunkNaming naming) {
    FieldReader reader(bytes);
    ChunkIndex index;
    readHeader(reader, index);
    index.parameters.naming = naming;
    const std::uint32_t count = reader.u32();
    // Checked before anything is set aside for the chunks.
    if (std::uint64_t{count} * MIN_CHUNK_ENTRY_SIZE > reader.left()) {
        return {std::nullopt, ChunkIndexRefusal::WrongLength};
    }
    index.chunks.resize(count);
    for (IndexedChunk& chunk : index.chunks) {
        EntryFault fault = EntryFault::None;
        const std::optional<IndexedChunk> entry = readEntry(reader, fault);
        if (!entry) {
            // An entry that runs out of bytes is a fault of the index's length; the other fault is
            // a number that is overlong or out of range.
            return {std::nullopt, fault == EntryFault::CutShort
                                      ? ChunkIndexRefusal::WrongLength
                                      : ChunkIndexRefusal::BadChunkLength};
        }
        chunk = *entry;
    }
    // Bytes left over after the last entry are refused as well, so the count and the length must
    // agree exactly.
    if (!reader.atEnd()) {
        return {std::nullopt, ChunkIndexRefusal::WrongLength};
    }
    return {std::move(index), ChunkIndexRefusal::None};
}

// The checks of the chunks' lengths against the file and its compressed copy.
ChunkIndexRefusal checkLengths(const ChunkIndex& index) {
    std::uint64_t unpacked = 0;
    std::uint64_t compressed = 0;
    for (const IndexedChunk& chunk : index.chunks) {
        // Bounds what a single chunk can ask for: one of 1000 bytes may have a segment of at most
        // 1000 + 125 + 1024 = 2149 bytes.
        if (chunk.unpackedLength == 0 || chunk.unpackedLength > index.parameters.maxSize ||
            chunk.compressedLength == 0 ||
            chunk.compressedLength > maxSegmentLength(chunk.unpackedLength)) {
            return ChunkIndexRefusal::BadChunkLength;
        }
        unpacked += chunk.unpackedLength;
        compressed += chunk.compressedLength;
    }
    // An empty file with no chunks passes, as both sides are 0.
    if (unpacked != index.fileSize) {
        return ChunkIndexRefusal::SizeMismatch;
    }
    // The sums are below 2^48 each, so only the offset itself can overflow.
    if (index.firstSegmentOffset > index.copySize ||
        compressed > index.copySize - index.firstSegmentOffset) {
        // With a copy of 100 bytes and an offset of 10, segments of 90 bytes in all pass and 91
        // end here. Segments that stop short of the copy's end are accepted.
        return ChunkIndexRefusal::SegmentsPastCopy;
    }
    return ChunkIndexRefusal::None;
}

ChunkIndexReading refused(ChunkIndexRefusal refusal) {
    return {std::nullopt, refusal};
}

}  // namespace

ChunkIndexReading readChunkIndex(std::string_view bytes) {
    if (bytes.size() > MAX_CHUNK_INDEX_SIZE) {
        return refused(ChunkIndexRefusal::TooLarge);
    }
    // Input shorter than the magic gives a shorter view here, which matches neither magic and is
    // refused as WrongMagic rather than WrongLength.
    const std::string_view magic = bytes.substr(0, MAGIC_SIZE);
    if (magic != XXH3_MAGIC && magic != SHA256_PREFIX_MAGIC) {
        return refused(ChunkIndexRefusal::WrongMagic);
    }
    // Has to precede readFields, whose header reads do not check for the end of the bytes.
    if (bytes.size() < HEADER_SIZE) {
        return refused(ChunkIndexRefusal::WrongLength);
    }
    FieldsReading fields =
        readFields(bytes, magic == XXH3_MAGIC ? ChunkNaming::Xxh3 : ChunkNaming::Sha256Prefix);
    if (!fields.index) {
        return refused(fields.refusal);
    }
    const ChunkIndexRefusal refusal = checkLengths(*fields.index);
    if (refusal != ChunkIndexRefusal::None) {
        return refused(refusal);
    }
    return {std::move(fields.index), ChunkIndexRefusal::None};
}

std::string chunkIndexBytes(const ChunkIndex& index) {
    std::string out(index.parameters.naming == ChunkNaming::Xxh3 ? XXH3_MAGIC
                                                                 : SHA256_PREFIX_MAGIC);
    // Room for the longest possible entries, so the appends below need no further allocation.
    out.reserve(HEADER_SIZE + index.chunks.size() * MAX_CHUNK_ENTRY_SIZE);
    appendNumber(out, index.parameters.minSize, 4);
    appendNumber(out, index.parameters.averageSize, 4);
    appendNumber(out, index.parameters.maxSize, 4);
    appendNumber(out, index.fileSize, 8);
    appendRaw(out, index.fileSha256);
    appendNumber(out, index.copySize, 8);
    appendRaw(out, index.copySha256);
    appendNumber(out, index.firstSegmentOffset, 8);
    appendNumber(out, index.chunks.size(), 4);
    for (const IndexedChunk& chunk : index.chunks) {
        appendRaw(out, chunk.hash);
        appendVarying(out, chunk.unpackedLength);
        // Subtracted in signed 64 bits, as a segment is often shorter than its chunk: 400 less
        // 1000 must give -600, not wrap.
        appendVarying(out, zigzag(std::int64_t{chunk.compressedLength} - chunk.unpackedLength));
    }
    return out;
}

// Returns one offset more than there are chunks, so segment i spans offsets i to i + 1, the last
// one included. A first offset of 10 and lengths of 400 and 300 give 10, 410, 710.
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
    if (!isLowerHex(text, SHA256_HEX_DIGITS)) {
        return std::nullopt;
    }
    // Right only for 0-9 and a-f, which the isLowerHex check above ensures.
    const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    Sha256Bytes digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // The first digit of a pair is the high half: "a7" gives 10 * 16 + 7 = 167.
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
            return "the chunk index's length does not fit its chunks";
        case ChunkIndexRefusal::BadChunkLength:
            return "the chunk index lists a chunk of an impossible length";
        case ChunkIndexRefusal::SizeMismatch:
            return "the chunk index's chunks do not add up to the file's size";
        case ChunkIndexRefusal::SegmentsPastCopy:
            return "the chunk index's segments end beyond the compressed copy";
    }
    // Reached only by a value outside the enumeration, as each case above returns.
    return "the chunk index was refused";
}
