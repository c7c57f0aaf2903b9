#include "update/download/chunk_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/paths.h"
#include "platform/system.h"
#include "tests/support/temp_dir.h"
#include "update/download/list_entry.h"
#include "update/format/launcher_files.h"

namespace fs = std::filesystem;

namespace {

ListEntry entryOf(const std::string& path, const std::string& crc) {
    ListEntry entry;
    entry.path = path;
    entry.size = 100 * 1024;
    entry.compressedSize = 2000;
    entry.crc = crc;
    entry.sha256 = std::string(64, 'a');
    return entry;
}

// Two packs a run replaces, both with chunk list rows, in a game directory of their own.
class ChunkRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (ListEntry* entry : {&first, &second}) {
            game.write(entry->path, std::string(100 * 1024, entry->path[0]));
            chunkList.push_back(
                {{entry->path, entry->size, entry->compressedSize, entry->crc, entry->sha256},
                 100,
                 std::string(64, '0')});
        }
    }

    // As the run names a file: the game directory it was given, a slash, the listed path.
    std::wstring gameDir() const { return toWide(game.path().string()); }
    std::wstring target(const ListEntry& entry) const {
        return gameDir() + L"/" + toWide(entry.path);
    }
    bool previousKept(const ListEntry& entry) const {
        return fs::exists(game.path() / (entry.path + platform::toUtf8(PREVIOUS_STAGING_SUFFIX)));
    }

    TempDir game;
    ListEntry first = entryOf("a.pak", "0000000A");
    ListEntry second = entryOf("b.pak", "0000000B");
    std::vector<ChunkListEntry> chunkList;
};

// A replaced file's old content stays only while a file still to be rebuilt may read it:
// until every file has said what it reads, and then while one that reads it is rebuilt.
TEST_F(ChunkRunTest, APreviousContentGoesOnceNoFileStillToBeRebuiltReadsIt) {
    const struct {
        const char* name;
        bool secondReadsFirst;
    } cases[] = {{"the second file reads only its own", false},
                 {"the second file reads the first's old content", true}};
    for (const auto& [name, secondReadsFirst] : cases) {
        SCOPED_TRACE(name);
        ChunkRun run(gameDir(), chunkList, {&first, &second});
        run.keepPrevious(first, target(first));
        EXPECT_TRUE(previousKept(first)) << "the second file has not said what it reads";

        std::set<std::wstring> sources = {target(second)};
        if (secondReadsFirst) {
            sources.insert(target(first) + PREVIOUS_STAGING_SUFFIX);
        }
        run.willRead(second, sources);
        EXPECT_TRUE(previousKept(first)) << "the first file's obtaining has not ended";

        run.obtained(first);
        EXPECT_EQ(previousKept(first), secondReadsFirst);

        run.obtained(second);
        EXPECT_FALSE(previousKept(first));
        EXPECT_EQ(run.sources(CHUNKING)->fileNames().size(), 1u) << "only the second pack";
    }
}

// Previous contents are kept only within the room the run was given; one that does not
// fit goes with its file and keeps its chunks there until it is replaced.
TEST_F(ChunkRunTest, PreviousContentsStayWithinTheirRoom) {
    ChunkRun run(gameDir(), chunkList, {&first, &second}, {}, {150 * 1024});
    run.keepPrevious(first, target(first));
    run.keepPrevious(second, target(second));
    EXPECT_TRUE(previousKept(first));
    EXPECT_FALSE(previousKept(second)) << "two old packs take 200 KiB";
    EXPECT_EQ(run.sources(CHUNKING)->fileNames().size(), 2u) << "both still hold their chunks";

    run.willRead(first, {});
    run.willRead(second, {});
    EXPECT_FALSE(previousKept(first)) << "no file reads it";
}

// Files of an earlier version that the list no longer names are cut too: a file moved
// to a new name still holds its chunks under the old one.
TEST_F(ChunkRunTest, FormerGameFilesAreThoseRecordedButNoLongerListed) {
    game.write("old/moved.pak", std::string(70 * 1024, 'm'));
    game.write("unins.ini", "a.pak\r\nold/moved.pak\r\ngone.pak\r\n../outside.pak\r\n");
    const std::vector<ListEntry> entries = {first, second};
    const std::vector<std::string> former = formerGameFiles(gameDir(), entries);
    EXPECT_EQ(former, std::vector<std::string>{"old/moved.pak"});

    ChunkRun run(gameDir(), chunkList, {&first, &second}, former);
    EXPECT_EQ(run.sources(CHUNKING)->fileNames().size(), 3u);
}

}  // namespace
