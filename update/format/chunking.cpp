#include "update/format/chunking.h"

#include <openssl/evp.h>
// XXH3 is used from its header alone: every function is compiled in here.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t SMALLEST_AVERAGE = 256;
constexpr std::uint32_t SMALLEST_MINIMUM = 64;

// Normalized chunking: before the average size a cut needs the fingerprint's top
// bits zero, two more of them than the average's binary logarithm (16 for 16 KiB),
// after it two fewer, which gathers the chunk sizes closely around the average. The
// top bits depend on the last 64 bytes, the fingerprint's window.
std::uint64_t topBits(int count) {
    return ~std::uint64_t{0} << (64 - count);
}

int log2Of(std::uint32_t power) {
    int bits = 0;
    while ((std::uint32_t{1} << bits) < power) {
        ++bits;
    }
    return bits;
}

// One step of SplitMix64: a well-spread 64-bit value from a counter.
std::uint64_t splitMix64(std::uint64_t& state) {
    std::uint64_t value = (state += 0x9e3779b97f4a7c15ULL);
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

std::array<std::uint64_t, 256> makeGearTable() {
    std::array<std::uint64_t, 256> table{};
    std::uint64_t state = GEAR_SEED;
    for (std::uint64_t& entry : table) {
        entry = splitMix64(state);
    }
    return table;
}

// Rolls the fingerprint over data[from, to); the position after the first byte where
// the masked bits are all zero (setting `cut`), or `to`.
std::size_t rollToCut(const std::uint8_t* data, std::size_t from, std::size_t to,
                      std::uint64_t mask, std::uint64_t& fingerprint, bool& cut) {
    const std::array<std::uint64_t, 256>& gear = gearTable();
    std::uint64_t print = fingerprint;
    for (std::size_t at = from; at < to; ++at) {
        print = (print << 1) + gear[data[at]];
        if ((print & mask) == 0) {
            fingerprint = print;
            cut = true;
            return at + 1;
        }
    }
    fingerprint = print;
    return to;
}

}  // namespace

bool usableChunking(const ChunkingParameters& parameters) {
    const std::uint32_t average = parameters.averageSize;
    return average >= SMALLEST_AVERAGE && (average & (average - 1)) == 0 &&
           parameters.minSize >= SMALLEST_MINIMUM && parameters.minSize < average &&
           average < parameters.maxSize && parameters.maxSize <= MAX_CHUNK_SIZE;
}

const std::array<std::uint64_t, 256>& gearTable() {
    static const std::array<std::uint64_t, 256> TABLE = makeGearTable();
    return TABLE;
}

Chunker::Chunker(const ChunkingParameters& parameters)
    : minSize(parameters.minSize),
      averageSize(parameters.averageSize),
      maxSize(parameters.maxSize),
      maskBeforeAverage(topBits(log2Of(parameters.averageSize) + 2)),
      maskAfterAverage(topBits(log2Of(parameters.averageSize) - 2)) {}

std::size_t Chunker::scan(const std::uint8_t* data, std::size_t size, bool& cut) {
    cut = false;
    // The first bytes of a chunk are never a cut: skip them unread.
    std::size_t at = std::min(size, minSize - std::min(length, minSize));
    length += at;
    const std::size_t beforeAverage = averageSize - std::min(length, averageSize);
    std::size_t stop = rollToCut(data, at, std::min(size, at + beforeAverage), maskBeforeAverage,
                                 fingerprint, cut);
    length += stop - at;
    at = stop;
    if (!cut) {
        stop = rollToCut(data, at, std::min(size, at + (maxSize - length)), maskAfterAverage,
                         fingerprint, cut);
        length += stop - at;
        at = stop;
        cut = cut || length == maxSize;
    }
    if (cut) {
        fingerprint = 0;
        length = 0;
    }
    return at;
}

void Chunker::add(const void* data, std::size_t size, const ChunkSink& sink) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        bool cut = false;
        const std::size_t taken = scan(bytes, size, cut);
        if (!cut) {
            pending.insert(pending.end(), bytes, bytes + taken);
            return;
        }
        if (pending.empty()) {
            sink({bytes, taken});
        } else {
            pending.insert(pending.end(), bytes, bytes + taken);
            sink(pending);
            pending.clear();
        }
        bytes += taken;
        size -= taken;
    }
}

void Chunker::finish(const ChunkSink& sink) {
    if (!pending.empty()) {
        sink(pending);
    }
    pending.clear();
    fingerprint = 0;
    length = 0;
}

std::vector<std::uint32_t> chunkLengths(std::string_view bytes,
                                        const ChunkingParameters& parameters) {
    std::vector<std::uint32_t> lengths;
    const ChunkSink collect = [&lengths](std::span<const std::uint8_t> chunk) {
        lengths.push_back(static_cast<std::uint32_t>(chunk.size()));
    };
    Chunker chunker(parameters);
    chunker.add(bytes.data(), bytes.size(), collect);
    chunker.finish(collect);
    return lengths;
}

namespace {

ChunkHash sha256Prefix(std::span<const std::uint8_t> bytes) {
    // The digest is looked up once: a file of thousands of chunks would otherwise pay
    // the look-up for every chunk.
    static EVP_MD* const SHA256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    ChunkHash hash{};
    if (SHA256 != nullptr &&
        EVP_Digest(bytes.data(), bytes.size(), digest, &size, SHA256, nullptr) == 1) {
        std::memcpy(hash.data(), digest, hash.size());
    }
    return hash;
}

ChunkHash xxh3(std::span<const std::uint8_t> bytes) {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits(bytes.data(), bytes.size()));
    static_assert(sizeof canonical.digest == CHUNK_HASH_SIZE);
    ChunkHash hash{};
    std::memcpy(hash.data(), canonical.digest, hash.size());
    return hash;
}

}  // namespace

ChunkHash chunkHash(std::span<const std::uint8_t> bytes, ChunkNaming naming) {
    return naming == ChunkNaming::Xxh3 ? xxh3(bytes) : sha256Prefix(bytes);
}

std::size_t ChunkHashHasher::operator()(const ChunkHash& hash) const {
    std::size_t value = 0;
    std::memcpy(&value, hash.data(), sizeof value);
    return value;
}
