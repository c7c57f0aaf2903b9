// The chunk index of one listed file (patch/N/chunks/<path>.idx): how the file was
// cut, and where each chunk's deflate segment lies in the file's compressed copy, so
// a launcher can fetch only the segments of chunks it lacks by range. Binary,
// little-endian:
//
//   8 bytes   "TVCHUNK3" (chunks named by XXH3) or "TVCHUNK2" (by SHA-256, as the
//             first publishers wrote)
//   u32 x3    minimum, average and maximum chunk size
//   u64       file size            32 bytes  SHA-256 of the file
//   u64       compressed copy size 32 bytes  SHA-256 of the compressed copy
//   u64       offset of the first segment (the gzip header's length)
//   u32       chunk count
//   per chunk: 16 bytes chunk hash (update/format/chunking.h), then two variable-length numbers (7
//   bits a byte, low bits first, the top bit set on every byte but the last, in as few bytes as the
//   value needs): the unpacked length, and the compressed length less the unpacked one,
//   zigzag-coded (0, -1, 1, -2, ... as 0, 1, 2, 3, ...)
//
// The lengths take 3 or 4 bytes where fixed fields took 8: a stored segment is a few
// bytes longer than its chunk, so its difference fits one byte. Hashes are random and
// stay as they are. Segment i starts at the first segment's offset plus the compressed
// lengths of the chunks before it. An index comes from the server, so the reader
// trusts no length in it that the file and the copy do not bound.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/format/chunking.h"
#include "update/format/hex_digest.h"

// No index is larger: about 700,000 chunks, a file of over 10 GiB at the average size.
constexpr std::size_t MAX_CHUNK_INDEX_SIZE = 16 * 1024 * 1024;

// The longest deflate segment a chunk of `unpackedLength` bytes may have: stored
// blocks and a flush add a few bytes per 64 KiB and a few in all, far below this. A
// launcher holds a segment in memory, so an index cannot ask for more than this.
constexpr std::uint64_t maxSegmentLength(std::uint64_t unpackedLength) {
    return unpackedLength + unpackedLength / 8 + 1024;
}

using Sha256Bytes = std::array<std::uint8_t, SHA256_BYTES>;

struct IndexedChunk {
    ChunkHash hash{};
    std::uint32_t unpackedLength = 0;
    std::uint32_t compressedLength = 0;

    bool operator==(const IndexedChunk&) const = default;
};

struct ChunkIndex {
    ChunkingParameters parameters = CHUNKING;
    std::uint64_t fileSize = 0;
    Sha256Bytes fileSha256{};
    std::uint64_t copySize = 0;
    Sha256Bytes copySha256{};
    std::uint64_t firstSegmentOffset = 0;
    std::vector<IndexedChunk> chunks;

    bool operator==(const ChunkIndex&) const = default;
};

// Why an index was refused.
enum class ChunkIndexRefusal {
    None,              // read
    TooLarge,          // larger than MAX_CHUNK_INDEX_SIZE
    WrongMagic,        // not a chunk index of this format
    WrongLength,       // shorter than its header, or the chunks do not fill it exactly
    BadChunkLength,    // a chunk of no bytes, larger than the maximum, with no segment
                       // or one longer than its chunk can deflate to, or a length
                       // written in more bytes than it needs
    SizeMismatch,      // the chunks do not add up to the file size
    SegmentsPastCopy,  // the segments end beyond the compressed copy
};

struct ChunkIndexReading {
    std::optional<ChunkIndex> index;                      // when read
    ChunkIndexRefusal refusal = ChunkIndexRefusal::None;  // otherwise, why not
};

// Reads an index as fetched.
ChunkIndexReading readChunkIndex(std::string_view bytes);

// The index as publish writes it.
std::string chunkIndexBytes(const ChunkIndex& index);

// Where each chunk's segment starts in the compressed copy, and after the last one
// where the segments end.
std::vector<std::uint64_t> segmentOffsets(const ChunkIndex& index);

// A SHA-256 digest in the file list's form (64 lower-case digits) and back; nothing
// for any other text.
std::string sha256Text(const Sha256Bytes& digest);
std::optional<Sha256Bytes> sha256FromText(std::string_view text);

// A sentence for the operator or the log about a refusal.
const char* describe(ChunkIndexRefusal refusal);
