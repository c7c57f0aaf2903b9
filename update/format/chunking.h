// Content-defined chunking of game files: cut points chosen by the content itself
// (FastCDC with normalized chunking), so an insertion or a removal in a large file
// moves only the cuts near it and the chunks elsewhere stay the same bytes. The
// publisher cuts each file and writes its chunk index; a launcher cuts the files it
// already has the same way and fetches only the chunks it lacks. Both sides must find
// the same cuts, so the gear table is generated in code from a fixed seed and the
// parameters travel in each index.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

// How a chunk is named. The first publishers named a chunk by the first 16 bytes of
// its SHA-256; today's name it by its 128-bit XXH3 hash, which costs a small part of
// the work. No name has to hold against an attacker: a rebuilt file is accepted only
// when its whole SHA-256, which the index gives, matches, so a chunk taken for another
// only makes that file come whole.
enum class ChunkNaming : std::uint8_t { Sha256Prefix, Xxh3 };

// The chunk sizes: no chunk is smaller than the minimum (but a file's last one) or
// larger than the maximum; cuts are placed so that chunks average about the average.
// Files cut alike but named otherwise share no chunk names, so the naming goes with
// the sizes wherever chunks are compared.
struct ChunkingParameters {
    std::uint32_t minSize = 0;
    std::uint32_t averageSize = 0;
    std::uint32_t maxSize = 0;
    ChunkNaming naming = ChunkNaming::Xxh3;

    bool operator==(const ChunkingParameters&) const = default;
};

// The parameters this system's publisher cuts with. Smaller chunks than these fetch
// more of what an edit left alone; larger ones cost more index and requests.
constexpr ChunkingParameters CHUNKING{2 * 1024, 8 * 1024, 32 * 1024, ChunkNaming::Xxh3};
// What earlier publishers cut with: trees published so still update by chunks.
constexpr ChunkingParameters FIRST_CHUNKING{4 * 1024, 16 * 1024, 64 * 1024,
                                            ChunkNaming::Sha256Prefix};
constexpr ChunkingParameters SECOND_CHUNKING{2 * 1024, 8 * 1024, 32 * 1024,
                                             ChunkNaming::Sha256Prefix};

// The largest chunk a launcher accepts: a chunk is held in memory whole.
constexpr std::uint32_t MAX_CHUNK_SIZE = 1024 * 1024;

// True when a launcher can cut with `parameters`: an average that is a power of two
// of at least 256 bytes, between a minimum of at least 64 bytes and a maximum of at
// most MAX_CHUNK_SIZE. An index names its parameters; a launcher cuts its old files
// with them.
bool usableChunking(const ChunkingParameters& parameters);

// The 256 random 64-bit values the rolling fingerprint adds per byte: SplitMix64's
// first 256 outputs from the seed GEAR_SEED.
constexpr std::uint64_t GEAR_SEED = 0;
const std::array<std::uint64_t, 256>& gearTable();

// The bytes of one chunk, valid only during the call that receives them.
using ChunkSink = std::function<void(std::span<const std::uint8_t>)>;

// Cuts a stream of bytes fed in blocks of any size into chunks with usable
// parameters (CHUNKING unless told). A chunk wholly inside a block is handed over in place; one
// spanning blocks is gathered in a buffer of at most the maximum chunk size, so memory stays the
// same for a file of any size.
class Chunker {
public:
    explicit Chunker(const ChunkingParameters& parameters = CHUNKING);

    // Feeds the next `size` bytes; each chunk completed by them goes to `sink`.
    void add(const void* data, std::size_t size, const ChunkSink& sink);
    // Hands over the last chunk, if any bytes are left, and starts over for a new file.
    void finish(const ChunkSink& sink);

private:
    // Scans `size` bytes of the current chunk; the count that belongs to it, which is
    // less than `size` or marks a cut when `cut` becomes true.
    std::size_t scan(const std::uint8_t* data, std::size_t size, bool& cut);

    std::size_t minSize;
    std::size_t averageSize;
    std::size_t maxSize;
    std::uint64_t maskBeforeAverage;
    std::uint64_t maskAfterAverage;
    std::uint64_t fingerprint = 0;
    std::size_t length = 0;  // bytes of the current chunk scanned so far
    std::vector<std::uint8_t> pending;
};

// The lengths of the chunks of `bytes` in order: a whole file cut at once.
std::vector<std::uint32_t> chunkLengths(std::string_view bytes,
                                        const ChunkingParameters& parameters = CHUNKING);

// A chunk's name, 16 bytes: its XXH3 128-bit hash (most significant byte first) or
// the first 16 bytes of its SHA-256, as `naming` says.
constexpr std::size_t CHUNK_HASH_SIZE = 16;
using ChunkHash = std::array<std::uint8_t, CHUNK_HASH_SIZE>;
ChunkHash chunkHash(std::span<const std::uint8_t> bytes, ChunkNaming naming = CHUNKING.naming);

// Spreads chunk hashes over the buckets of an unordered map: they are random already.
struct ChunkHashHasher {
    std::size_t operator()(const ChunkHash& hash) const;
};
