#include "update/format/chunking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "update/format/hex_digest.h"

namespace {

// Reproducible bytes that look random: SplitMix64 from `seed`, eight bytes a step.
std::string randomBytes(std::size_t size, std::uint64_t seed) {
    std::string bytes(size, '\0');
    std::uint64_t state = seed;
    for (std::size_t at = 0; at < size; ++at) {
        if (at % 8 == 0) {
            state += 0x9e3779b97f4a7c15ULL;
        }
        std::uint64_t value = state;
        value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
        value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
        value ^= value >> 31;
        bytes[at] = static_cast<char>(value >> (8 * (at % 8)));
    }
    return bytes;
}

// The chunks of `bytes` fed in blocks of `blockSize`.
std::vector<std::string> chunksInBlocks(const std::string& bytes, std::size_t blockSize) {
    std::vector<std::string> chunks;
    const ChunkSink collect = [&chunks](std::span<const std::uint8_t> chunk) {
        chunks.emplace_back(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    };
    Chunker chunker;
    for (std::size_t at = 0; at < bytes.size(); at += blockSize) {
        chunker.add(bytes.data() + at, std::min(blockSize, bytes.size() - at), collect);
    }
    chunker.finish(collect);
    return chunks;
}

std::vector<std::string> hashTexts(const std::string& bytes) {
    std::vector<std::string> hashes;
    for (const std::string& chunk : chunksInBlocks(bytes, bytes.size() + 1)) {
        const ChunkHash hash =
            chunkHash({reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()});
        hashes.push_back(lowerHex(hash.data(), hash.size()));
    }
    return hashes;
}

// The publisher and every launcher build must compute the same table: SplitMix64's
// reference outputs for seed 0 begin so.
TEST(GearTableTest, IsSplitMix64FromTheFixedSeed) {
    const std::vector<std::uint64_t> reference = {0xe220a8397b1dcdafULL, 0x6e789e6aa1b965f4ULL,
                                                  0x06c45d188009454fULL, 0xf88bb8a8724c81ecULL};
    const std::array<std::uint64_t, 256>& table = gearTable();
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), table.begin()));
    EXPECT_EQ(std::set<std::uint64_t>(table.begin(), table.end()).size(), table.size());
}

// Where a stream is split into blocks must never move a cut: the publisher reads in
// one block size, a launcher in another, a resumed file in pieces.
TEST(ChunkerTest, CutsDoNotDependOnTheBlocksFed) {
    const std::string bytes = randomBytes(700 * 1024, 1);
    const std::vector<std::string> whole = chunksInBlocks(bytes, bytes.size());
    ASSERT_GT(whole.size(), 10u);
    for (const std::size_t blockSize : {1u, 7u, 4095u, 4096u, 16384u, 65536u, 65537u, 300000u}) {
        EXPECT_EQ(chunksInBlocks(bytes, blockSize), whole) << blockSize;
    }
}

// The masks follow the average: any usable parameters give chunks near their average.
TEST(ChunkerTest, ChunksStayWithinTheParametersAndAverageNearTheAverage) {
    const std::string bytes = randomBytes(8 * 1024 * 1024, 2);
    for (const ChunkingParameters& parameters :
         {CHUNKING, FIRST_CHUNKING, ChunkingParameters{256, 1024, 4096}}) {
        SCOPED_TRACE(parameters.averageSize);
        const std::vector<std::uint32_t> lengths = chunkLengths(bytes, parameters);
        ASSERT_FALSE(lengths.empty());
        EXPECT_EQ(std::accumulate(lengths.begin(), lengths.end(), std::uint64_t{0}), bytes.size());
        for (std::size_t i = 0; i + 1 < lengths.size(); ++i) {
            EXPECT_GE(lengths[i], parameters.minSize) << i;
            EXPECT_LE(lengths[i], parameters.maxSize) << i;
        }
        const double mean = static_cast<double>(bytes.size()) / static_cast<double>(lengths.size());
        EXPECT_GT(mean, 0.75 * parameters.averageSize);
        EXPECT_LT(mean, 1.5 * parameters.averageSize);
        // Normalized chunking keeps most chunks within half and twice the average.
        const auto near = std::count_if(lengths.begin(), lengths.end(), [&](std::uint32_t length) {
            return length >= parameters.averageSize / 2 && length <= 2 * parameters.averageSize;
        });
        EXPECT_GT(static_cast<double>(near), 0.8 * static_cast<double>(lengths.size()));
    }
}

TEST(ChunkerTest, ShortAndUniformContent) {
    const std::uint32_t max = CHUNKING.maxSize;
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::uint32_t> lengths;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"one byte", "x", {1}},
        {"below the minimum", randomBytes(CHUNKING.minSize - 1, 3), {CHUNKING.minSize - 1}},
        // Constant bytes never satisfy the mask: only the maximum cuts them.
        {"zeros", std::string(3 * max + 5, '\0'), {max, max, max, 5}},
        {"exactly the maximum", std::string(max, '\0'), {max}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chunkLengths(c.bytes), c.lengths) << c.name;
    }
}

// The point of content-defined cuts: an edit changes only the chunks around it, so
// a launcher fetches those and finds the rest in its old file.
TEST(ChunkerTest, AnEditChangesOnlyTheChunksAroundIt) {
    const std::string old = randomBytes(2 * 1024 * 1024, 4);
    const std::string inserted = randomBytes(100, 5);
    struct Case {
        const char* name;
        std::string edited;
    };
    const std::size_t middle = old.size() / 2;
    const Case cases[] = {
        {"insertion", old.substr(0, middle) + inserted + old.substr(middle)},
        {"removal", old.substr(0, middle) + old.substr(middle + 100)},
        {"overwrite", old.substr(0, middle) + inserted + old.substr(middle + 100)},
        {"insertion at the start", inserted + old},
    };
    const std::vector<std::string> oldHashes = hashTexts(old);
    const std::set<std::string> known(oldHashes.begin(), oldHashes.end());
    for (const Case& c : cases) {
        const std::vector<std::string> hashes = hashTexts(c.edited);
        const auto fresh = std::count_if(hashes.begin(), hashes.end(),
                                         [&](const std::string& h) { return !known.contains(h); });
        EXPECT_GE(fresh, 1) << c.name;
        EXPECT_LE(fresh, 3) << c.name;
    }
}

// Cut points are part of the chunk format: indexes published with one build are read
// by launchers of another, so they must never change silently, for today's parameters
// nor for those of trees published earlier.
TEST(ChunkerTest, CutPointsOfAFixedInputArePinned) {
    const struct {
        ChunkingParameters parameters;
        std::vector<std::uint32_t> pinned;
    } cases[] = {
        {FIRST_CHUNKING,
         {25462, 16512, 25743, 24189, 16674, 24887, 16447, 20188, 19867, 14400, 17560, 18476, 8580,
          13159}},
        {CHUNKING, {10600, 8448, 8899, 12741, 6185, 8558,  8505,  13637, 10662,
                    10495, 9850, 8755, 11008, 9939, 11632, 12316, 7872,  8553,
                    11314, 8562, 5838, 8271,  9289, 11402, 11739, 3915,  13159}},
    };
    for (const auto& [parameters, pinned] : cases) {
        EXPECT_EQ(chunkLengths(randomBytes(256 * 1024, 6), parameters), pinned)
            << parameters.averageSize;
    }
}

// An index names its parameters and a launcher cuts with them: only those it can cut
// with in bounded memory, with masks that a power-of-two average gives.
TEST(ChunkerTest, UsableParameters) {
    const struct {
        ChunkingParameters parameters;
        bool usable;
    } cases[] = {
        {CHUNKING, true},
        {FIRST_CHUNKING, true},
        {{64, 256, 1024}, true},
        {{256 * 1024, 512 * 1024, MAX_CHUNK_SIZE}, true},
        {{0, 0, 0}, false},
        {{2048, 12288, 32768}, false},
        {{32, 256, 1024}, false},
        {{64, 128, 1024}, false},
        {{8192, 8192, 32768}, false},
        {{2048, 8192, 8192}, false},
        {{2048, 8192, MAX_CHUNK_SIZE + 1}, false},
        {{2048, 8192, 0xffffffff}, false},
    };
    for (const auto& [parameters, usable] : cases) {
        EXPECT_EQ(usableChunking(parameters), usable)
            << parameters.minSize << "/" << parameters.averageSize << "/" << parameters.maxSize;
    }
}

// Names must be the same on every system and in every build: pinned against values
// computed by other tools (xxhsum -H2 and sha256sum).
TEST(ChunkHashTest, NamesArePinned) {
    const struct {
        ChunkNaming naming;
        const char* pinned;
    } cases[] = {
        {ChunkNaming::Xxh3, "06b05ab6733a618578af5f94892f3950"},
        {ChunkNaming::Sha256Prefix, "ba7816bf8f01cfea414140de5dae2223"},
    };
    const std::string abc = "abc";
    for (const auto& [naming, pinned] : cases) {
        const ChunkHash hash =
            chunkHash({reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()}, naming);
        EXPECT_EQ(lowerHex(hash.data(), hash.size()), pinned);
    }
    EXPECT_EQ(CHUNKING.naming, ChunkNaming::Xxh3);
}

}  // namespace
