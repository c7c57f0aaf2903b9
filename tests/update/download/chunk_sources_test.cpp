#include "update/download/chunk_sources.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace {

std::span<const std::uint8_t> bytesOf(const std::string& text, std::size_t offset,
                                      std::size_t length) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()) + offset, length};
}

// Noise of `size` bytes that differs for each seed.
std::string noise(std::size_t size, std::uint64_t seed) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        c = static_cast<char>(seed >> 56);
    }
    return bytes;
}

// Every chunk of `content` is found, at a place that holds exactly its bytes.
void expectAllFound(const ChunkSources& sources, const std::string& content, const TempDir& dir) {
    std::size_t offset = 0;
    for (const std::uint32_t length : chunkLengths(content)) {
        const std::optional<ChunkPlace> place =
            sources.find(chunkHash(bytesOf(content, offset, length)));
        ASSERT_TRUE(place.has_value()) << "chunk at " << offset;
        const std::string held = dir.read(
            std::filesystem::path(place->file).lexically_relative(dir.path()).generic_string());
        EXPECT_TRUE(held.substr(place->offset, place->length) == content.substr(offset, length));
        offset += length;
    }
}

TEST(ChunkSourcesTest, ChunksAreFoundWhereTheyAreAfterMovesAndReplacements) {
    TempDir dir;
    const std::string first = noise(300 * 1024, 1);
    const std::string second = noise(200 * 1024, 2);
    dir.write("a.pak", first);
    dir.write("b.pak", second);
    ChunkSources sources;
    EXPECT_TRUE(sources.addFile((dir.path() / "a.pak").wstring()));
    EXPECT_TRUE(sources.addFile((dir.path() / "b.pak").wstring()));
    EXPECT_FALSE(sources.addFile((dir.path() / "missing.pak").wstring()));
    expectAllFound(sources, first, dir);
    expectAllFound(sources, second, dir);

    // The old content keeps a second name; the file itself now holds other chunks.
    std::filesystem::copy_file(dir.path() / "a.pak", dir.path() / "a.pak.previous");
    sources.moveFile((dir.path() / "a.pak").wstring(), (dir.path() / "a.pak.previous").wstring());
    const std::string replacement = noise(90 * 1024, 3);
    dir.write("a.pak", replacement);
    ChunkIndex index;
    for (std::size_t offset = 0; const std::uint32_t length : chunkLengths(replacement)) {
        index.chunks.push_back({chunkHash(bytesOf(replacement, offset, length)), length, 1});
        offset += length;
    }
    sources.replaceFile((dir.path() / "a.pak").wstring(), index);
    expectAllFound(sources, first, dir);
    expectAllFound(sources, replacement, dir);

    // Replaced without a second name, its old chunks are gone.
    sources.replaceFile((dir.path() / "b.pak").wstring(), {});
    std::size_t offset = 0;
    std::size_t found = 0;
    for (const std::uint32_t length : chunkLengths(second)) {
        found += sources.find(chunkHash(bytesOf(second, offset, length))) ? 1 : 0;
        offset += length;
    }
    EXPECT_EQ(found, 0u);
}

// A chunk several files hold stays found, at a file still there, as long as any of them
// holds it; one name for a file that took another's place leaves a single file.
TEST(ChunkSourcesTest, AChunkStaysFoundWhileAnyFileHoldsIt) {
    TempDir dir;
    const std::string shared = noise(150 * 1024, 4);
    dir.write("a.pak", shared);
    dir.write("b.pak", shared);
    dir.write("c.pak", shared);
    ChunkSources sources;
    for (const char* name : {"a.pak", "b.pak", "c.pak"}) {
        ASSERT_TRUE(sources.addFile((dir.path() / name).wstring()));
    }
    const std::size_t known = sources.size();
    sources.removeFile((dir.path() / "a.pak").wstring());
    sources.replaceFile((dir.path() / "c.pak").wstring(), {});
    EXPECT_EQ(sources.size(), known) << "b.pak still holds every chunk";
    expectAllFound(sources, shared, dir);

    // b.pak's content moves over c.pak's name: one file, found by its new name.
    std::filesystem::rename(dir.path() / "b.pak", dir.path() / "c.pak");
    sources.moveFile((dir.path() / "b.pak").wstring(), (dir.path() / "c.pak").wstring());
    EXPECT_EQ(sources.fileNames(), std::vector<std::wstring>{(dir.path() / "c.pak").wstring()});
    expectAllFound(sources, shared, dir);
    sources.removeFile((dir.path() / "c.pak").wstring());
    EXPECT_EQ(sources.size(), 0u);
    EXPECT_TRUE(sources.fileNames().empty());
}

// A stopped run cuts no further: a file whose cut the stop ends adds no chunk.
TEST(ChunkSourcesTest, AStopEndsTheCutOfAFile) {
    TempDir dir;
    dir.write("a.pak", noise(2 * 1024 * 1024, 6));
    const std::atomic<bool> stopped{true};
    ChunkSources sources;
    EXPECT_FALSE(sources.addFile((dir.path() / "a.pak").wstring(), &stopped));
    EXPECT_EQ(sources.size(), 0u);
    const std::atomic<bool> going{false};
    EXPECT_TRUE(sources.addFile((dir.path() / "a.pak").wstring(), &going));
    EXPECT_GT(sources.size(), 0u);
}

}  // namespace
