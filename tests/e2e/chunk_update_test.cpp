// Updates of changed pack files from a tree with chunk indexes: only the chunks a
// player lacks travel, by range, and every way the server or the disk can go wrong
// still ends with the listed files, byte for byte.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "tests/support/background_process.h"
#include "tests/support/child_process.h"
#include "tests/support/environment.h"
#include "tests/support/gzip_data.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tests/support/wait_until.h"
#include "tools/tavrin_patch/publish/publish.h"
#include "update/format/checksums.h"
#include "update/format/chunk_index.h"
#include "update/format/chunk_list.h"
#include "update/format/file_list.h"
#include "update/format/launcher_version.h"
#include "update/format/manifest_format.h"
#include "update/updater.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

constexpr int PACK_COUNT = 3;
constexpr int ASSETS_PER_PACK = 48;
// zlib's gzip header, before the first segment.
constexpr std::uint64_t GZIP_HEADER_BYTES = 10;

// Noise for one asset: the same bytes for the same seed, 6 to 40 KiB long.
std::string assetBytes(std::uint64_t seed) {
    std::uint64_t state = 0x9E3779B97F4A7C15ULL * (seed + 1);
    const std::size_t size = 6 * 1024 + static_cast<std::size_t>(state % (34 * 1024));
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        c = static_cast<char>(state >> 56);
    }
    return bytes;
}

std::string packName(int pack) {
    return "data/pack" + std::to_string(pack) + ".pak";
}

// The asset seeds of each pack of a game version.
using PackLayout = std::vector<std::vector<std::uint64_t>>;

PackLayout firstLayout() {
    PackLayout layout(PACK_COUNT);
    for (int pack = 0; pack < PACK_COUNT; ++pack) {
        for (int asset = 0; asset < ASSETS_PER_PACK; ++asset) {
            layout[pack].push_back(static_cast<std::uint64_t>(pack * 1000 + asset));
        }
    }
    return layout;
}

// A patch: in the first two packs two assets rewritten, one inserted and one removed,
// so offsets shift; the last pack stays.
PackLayout patchedLayout() {
    PackLayout layout = firstLayout();
    for (int pack = 0; pack < 2; ++pack) {
        std::vector<std::uint64_t>& assets = layout[pack];
        assets[5] += 500;
        assets[30] += 500;
        assets.insert(assets.begin() + 12, 9000 + pack);
        assets.erase(assets.begin() + 40);
    }
    return layout;
}

std::map<std::string, std::string> packsOf(const PackLayout& layout) {
    std::map<std::string, std::string> files;
    for (int pack = 0; pack < PACK_COUNT; ++pack) {
        for (const std::uint64_t seed : layout[pack]) {
            files[packName(pack)] += assetBytes(seed);
        }
    }
    return files;
}

// A compressed copy cut into chunks, each its own deflate segment, and its index.
struct ChunkedCopy {
    std::string copy;
    ChunkIndex index;
};

ChunkedCopy chunkedCopy(const std::string& content, const ChunkingParameters& parameters) {
    ChunkedCopy result;
    result.index.parameters = parameters;
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, content.size()) + 1024 + content.size() / 64, '\0');
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    std::size_t start = 0;
    std::uint64_t before = GZIP_HEADER_BYTES;
    for (const std::uint32_t length : chunkLengths(content, parameters)) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data() + start));
        stream.avail_in = length;
        deflate(&stream, Z_FULL_FLUSH);
        const auto bytes =
            std::span(reinterpret_cast<const std::uint8_t*>(content.data() + start), length);
        result.index.chunks.push_back({chunkHash(bytes, parameters.naming), length,
                                       static_cast<std::uint32_t>(stream.total_out - before)});
        before = stream.total_out;
        start += length;
    }
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    result.copy = out;
    ChunkIndex& index = result.index;
    index.fileSize = content.size();
    index.fileSha256 = *sha256FromText(sha256Hex(content));
    index.copySize = out.size();
    index.copySha256 = *sha256FromText(sha256Hex(out));
    index.firstSegmentOffset = GZIP_HEADER_BYTES;
    return result;
}

// Writes game version 2 of `files` as an update server tree, with chunk indexes cut
// with `parameters`; an index goes through `spoil` before it is written.
void publishTree(const TempDir& server, const std::map<std::string, std::string>& files,
                 const std::function<void(ChunkIndex&)>& spoil = {},
                 const ChunkingParameters& parameters = CHUNKING) {
    server.write("patch/latest.txt", manifestText({2, LAUNCHER_VERSION, "", 0}));
    std::string list;
    std::string chunkList;
    for (const auto& [path, content] : files) {
        ChunkedCopy chunked = chunkedCopy(content, parameters);
        if (spoil) {
            spoil(chunked.index);
        }
        const ListedFile row{path, static_cast<std::int64_t>(content.size()),
                             static_cast<std::int64_t>(chunked.copy.size()), crcHexOf(content),
                             sha256Hex(chunked.copy)};
        const std::string indexBytes = chunkIndexBytes(chunked.index);
        list += listLine(row);
        chunkList += chunkListLine({row, indexBytes.size(), sha256Hex(indexBytes)});
        server.write("patch/2/files/" + path + ".gz", chunked.copy);
        server.write("patch/2/chunks/" + path + ".idx", indexBytes);
    }
    server.write("patch/2/checksumms.txt", list);
    server.write("patch/2/chunks.txt", chunkList);
}

std::int64_t copyBytes(const TempDir& server, const std::string& path) {
    return static_cast<std::int64_t>(
        fs::file_size(server.path() / ("patch/2/files/" + path + ".gz")));
}

class ChunkUpdateTest : public ::testing::Test {
protected:
    void SetUp() override { HttpTransfer::initialise(); }

    // Installs version 1 in `game`.
    static void installFirst(const TempDir& game) {
        for (const auto& [path, content] : packsOf(firstLayout())) {
            game.write(path, content);
        }
    }

    // One update run of `game`; what it saved, or -1 when it did not finish.
    static std::int64_t run(const TempDir& game, const TestHttpServer& http,
                            std::int32_t connections = 2) {
        Updater updater(game.wide());
        updater.setConnections(connections);
        const bool finished = updater.runUpdate(http.address(), SelfUpdate::Skipped);
        return finished ? updater.status.bytesSaved.load() : -1;
    }

    static void expectFiles(const TempDir& game, const std::map<std::string, std::string>& files) {
        for (const auto& [path, content] : files) {
            EXPECT_TRUE(game.read(path) == content) << path;
        }
    }

    // How often `path` was asked for whole, and by range.
    static std::pair<std::size_t, std::size_t> asked(const TestHttpServer& http,
                                                     const std::string& path) {
        const std::vector<std::string> requests = http.requests();
        const auto all =
            static_cast<std::size_t>(std::count(requests.begin(), requests.end(), path));
        std::size_t ranges = 0;
        for (const auto& [rangePath, first] : http.rangeRequests()) {
            ranges += rangePath == path ? 1 : 0;
        }
        return {all - ranges, ranges};
    }

    // The bytes of the texts every run fetches whole.
    static std::int64_t textBytes(const TempDir& tree) {
        std::int64_t bytes = 0;
        for (const char* text :
             {"patch/latest.txt", "patch/2/checksumms.txt", "patch/2/chunks.txt"}) {
            bytes += fs::exists(tree.path() / text)
                         ? static_cast<std::int64_t>(fs::file_size(tree.path() / text))
                         : 0;
        }
        return bytes;
    }
};

// How a case's changed packs must have travelled.
enum class Way {
    Chunks,     // by range only, far less than their copies
    WholeOnce,  // the chunk way went wrong: each copy once, whole
    Whole,      // never by range
};

TEST_F(ChunkUpdateTest, ChangedPacksEndByteIdenticalWhateverTheServerDoes) {
    struct Case {
        const char* name;
        std::function<void(TestHttpServer&)> serve;
        std::function<void(ChunkIndex&)> spoilIndex;
        Way way;
        ChunkingParameters cutWith = CHUNKING;
    };
    const auto swapLengths = [](ChunkIndex& index) {
        std::swap(index.chunks[1].unpackedLength, index.chunks[2].unpackedLength);
    };
    const auto lengthenOne = [](ChunkIndex& index) { ++index.chunks[3].unpackedLength; };
    // Read as an index, but no launcher can cut its old files that way.
    const auto unusableSizes = [](ChunkIndex& index) { index.parameters.averageSize += 1024; };
    // The first segment claims nearly the whole copy: a request no chunk can need.
    const auto hugeSegment = [](ChunkIndex& index) {
        const std::uint64_t segments = index.copySize - index.firstSegmentOffset;
        for (IndexedChunk& chunk : index.chunks) {
            chunk.compressedLength = 1;
        }
        index.chunks[0].compressedLength =
            static_cast<std::uint32_t>(segments - (index.chunks.size() - 1));
    };
    const Case cases[] = {
        {"changed chunks by range", {}, {}, Way::Chunks},
        {"a tree cut with an earlier publisher's chunk sizes", {}, {}, Way::Chunks, FIRST_CHUNKING},
        {"a tree whose chunks are named by SHA-256", {}, {}, Way::Chunks, SECOND_CHUNKING},
        {"an index cut with chunk sizes no launcher cuts with", {}, unusableSizes, Way::Whole},
        {"a connection cut halfway through a range",
         [](TestHttpServer& http) { http.spoilRanges(RangeFault::CutOnce); },
         {},
         Way::Chunks},
        {"an index whose segment is far longer than its chunk", {}, hugeSegment, Way::Whole},
        {"a server that ignores ranges",
         [](TestHttpServer& http) { http.ignoreRanges(); },
         {},
         Way::WholeOnce},
        {"a corrupted segment",
         [](TestHttpServer& http) { http.spoilRanges(RangeFault::Corrupt); },
         {},
         Way::WholeOnce},
        {"416",
         [](TestHttpServer& http) { http.spoilRanges(RangeFault::NotSatisfiable); },
         {},
         Way::WholeOnce},
        {"several parts",
         [](TestHttpServer& http) { http.spoilRanges(RangeFault::Multipart); },
         {},
         Way::WholeOnce},
        {"a short answer",
         [](TestHttpServer& http) { http.spoilRanges(RangeFault::Short); },
         {},
         Way::WholeOnce},
        {"an index whose lengths do not add up", {}, lengthenOne, Way::Whole},
        // Caught at the first chunk whose length its hash does not have.
        {"an index whose lengths add up but lie", {}, swapLengths, Way::Whole},
        {"a client that ignores the chunk list",
         [](TestHttpServer& http) {
             http.on("/patch/2/chunks.txt", HttpBehaviour::respond(404, "none"));
         },
         {},
         Way::Whole},
    };
    const std::map<std::string, std::string> patched = packsOf(patchedLayout());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tree;
        publishTree(tree, patched, c.spoilIndex, c.cutWith);
        TempDir game;
        installFirst(game);
        TestHttpServer http(tree.path());
        if (c.serve) {
            c.serve(http);
        }
        const std::int64_t saved = run(game, http);
        ASSERT_GE(saved, 0);
        expectFiles(game, patched);
        std::int64_t copies = 0;
        for (int pack = 0; pack < 2; ++pack) {
            const std::string copy = "/patch/2/files/" + packName(pack) + ".gz";
            copies += copyBytes(tree, packName(pack));
            const auto [whole, ranges] = asked(http, copy);
            EXPECT_EQ(whole, c.way == Way::Chunks ? 0u : 1u) << copy;
            EXPECT_EQ(ranges > 0, c.way != Way::Whole) << copy;
        }
        EXPECT_EQ(asked(http, "/patch/2/files/" + packName(2) + ".gz"),
                  std::make_pair(std::size_t{0}, std::size_t{0}))
            << "the unchanged pack stays";
        const auto sent = static_cast<std::int64_t>(http.fileBytesSent());
        if (c.way == Way::Chunks) {
            EXPECT_LT(sent * 4, copies) << "a quarter of the whole copies at most";
            EXPECT_EQ(saved, copies - (sent - textBytes(tree)))
                << "saved is what the copies cost beyond the ranges and indexes";
        } else {
            EXPECT_GE(sent, copies);
            EXPECT_EQ(saved, 0);
        }
    }
}

// The player's own changes and data moved between packs: the chunks that are still
// somewhere on this computer are taken from there.
TEST_F(ChunkUpdateTest, ChunksAreFoundWhereverThePlayerHasThem) {
    struct Case {
        const char* name;
        PackLayout layout;
        std::function<void(const TempDir&)> change;
        std::int64_t mostBytes;  // of ranges and indexes
        // One connection replaces the first pack before the second is rebuilt.
        std::int32_t connections;
    };
    PackLayout moved = firstLayout();
    std::int64_t movedBytes = 0;
    for (int asset = 0; asset < 16; ++asset) {
        movedBytes += static_cast<std::int64_t>(assetBytes(moved[0][10]).size());
        moved[1].insert(moved[1].begin() + 20 + asset, moved[0][10]);
        moved[0].erase(moved[0].begin() + 10);
    }
    const auto spoilOldPack = [](const TempDir& game) {
        std::string changed = game.read(packName(0));
        changed.replace(200000, 30000, 30000, 'x');
        game.write(packName(0), changed);
    };
    const Case cases[] = {
        {"assets moved between packs rebuilt at once", moved, {}, movedBytes / 2, 2},
        {"assets moved into a pack rebuilt after the other", moved, {}, movedBytes / 2, 1},
        {"an old pack the player changed", patchedLayout(), spoilOldPack, 600 * 1024, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::map<std::string, std::string> files = packsOf(c.layout);
        TempDir tree;
        publishTree(tree, files);
        TempDir game;
        installFirst(game);
        if (c.change) {
            c.change(game);
        }
        TestHttpServer http(tree.path());
        EXPECT_GE(run(game, http, c.connections), 0);
        expectFiles(game, files);
        EXPECT_LT(static_cast<std::int64_t>(http.fileBytesSent()) - textBytes(tree), c.mostBytes);
        EXPECT_EQ(game.tree().size(), static_cast<std::size_t>(PACK_COUNT) + 3)
            << "the packs, their folder, the version and the install record only";
    }
}

// A pack the new version keeps under another name is rebuilt from the chunks of its old
// name, which the install record names: only what changed in it travels.
TEST_F(ChunkUpdateTest, AMovedPackTravelsFromItsOldNamesChunks) {
    const std::string movedName = "data/moved/pack0.pak";
    struct Case {
        const char* name;
        PackLayout layout;
        bool ranges;  // whether any of the moved pack travels
    };
    PackLayout edited = firstLayout();
    edited[0][20] += 500;
    const Case cases[] = {{"moved as it was", firstLayout(), false},
                          {"moved and one asset rewritten", edited, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> files = packsOf(c.layout);
        files[movedName] = files[packName(0)];
        files.erase(packName(0));
        TempDir tree;
        publishTree(tree, files);
        TempDir game;
        installFirst(game);
        std::string record;
        for (int pack = 0; pack < PACK_COUNT; ++pack) {
            record += packName(pack) + "\r\n";
        }
        game.write("unins.ini", record);
        TestHttpServer http(tree.path());
        EXPECT_GT(run(game, http), 0);
        expectFiles(game, files);
        const auto [whole, ranges] = asked(http, "/patch/2/files/" + movedName + ".gz");
        EXPECT_EQ(whole, 0u);
        EXPECT_EQ(ranges > 0, c.ranges);
        const std::int64_t sent = static_cast<std::int64_t>(http.fileBytesSent()) - textBytes(tree);
        EXPECT_LT(sent * 10, copyBytes(tree, movedName)) << "a tenth of its copy at most";
    }
}

// The publisher's own tree: what it writes is what the launcher reads.
TEST_F(ChunkUpdateTest, APublishedPatchTravelsAsChangedChunks) {
    const std::map<std::string, std::string> patched = packsOf(patchedLayout());
    TempDir tree;
    for (const PackLayout& layout : {firstLayout(), patchedLayout()}) {
        TempDir source;
        for (const auto& [path, content] : packsOf(layout)) {
            source.write(path, content);
        }
        PublishOptions options;
        options.gameDir = source.path();
        options.serverRoot = tree.path();
        ASSERT_TRUE(publish(options).ok());
    }
    TempDir game;
    installFirst(game);
    TestHttpServer http(tree.path());
    EXPECT_GT(run(game, http), 0);
    expectFiles(game, patched);
    for (int pack = 0; pack < 2; ++pack) {
        const auto [whole, ranges] = asked(http, "/patch/2/files/" + packName(pack) + ".gz");
        EXPECT_EQ(whole, 0u);
        EXPECT_GT(ranges, 0u);
    }
}

// A run killed while it assembles a pack from chunks leaves the old packs; the next
// run cleans up and ends with the new ones.
TEST_F(ChunkUpdateTest, AKillDuringAssemblyLeavesTheOldFilesAndARerunFinishes) {
    const std::map<std::string, std::string> patched = packsOf(patchedLayout());
    const std::map<std::string, std::string> first = packsOf(firstLayout());
    TempDir tree;
    publishTree(tree, patched);
    TempDir game;
    installFirst(game);
    TestHttpServer http(tree.path());
    // Every range answer stops halfway, inside the assembly of its pack.
    http.spoilRanges(RangeFault::Held);
    const std::vector<std::string> arguments = {"update", game.path().string(), "--server",
                                                http.address()};
    const std::map<std::string, std::string> noDisplay = {{"DISPLAY", ""}};
    {
        BackgroundProcess killed(builtProgram("tavrin-patch"), arguments, noDisplay);
        ASSERT_TRUE(killed.started());
        const bool assembling = waitUntil(
            [&] {
                return !http.rangeRequests().empty() &&
                       fs::exists(game.path() / (packName(0) + ".tavrin-unpack"));
            },
            std::chrono::seconds(30));
        EXPECT_TRUE(assembling);
        killed.stop();
    }
    expectFiles(game, first);

    http.spoilRanges(RangeFault::None);
    for (int pack = 0; pack < PACK_COUNT; ++pack) {
        http.release("/patch/2/files/" + packName(pack) + ".gz");
    }
    const ChildResult rerun = runChild(builtProgram("tavrin-patch"), arguments, noDisplay);
    EXPECT_EQ(rerun.exitCode, 0) << rerun.errors;
    expectFiles(game, patched);
    // The final status keeps its text; the tool's last line tells what was spared.
    EXPECT_EQ(rerun.output.find("All files have been successfully updated!\nChanged chunks only: "),
              0u)
        << rerun.output;
    EXPECT_EQ(rerun.output.back(), '\n');
    EXPECT_NE(rerun.output.find(" MB saved).\n"), std::string::npos) << rerun.output;
    const std::vector<std::string> clean = {"TavrinLauncher.ini", "data/",
                                            "data/pack0.pak",     "data/pack1.pak",
                                            "data/pack2.pak",     "unins.ini"};
    EXPECT_EQ(game.tree(), clean) << "no staging file or journal stays";
}

}  // namespace
