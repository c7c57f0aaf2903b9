/*
 * Checks which entries prune() leaves under patch/ for a given number of versions to keep, and
 * that it refuses to remove anything when the current version cannot be read. Each case builds a
 * fresh server tree, prunes it once and looks at the folder afterwards.
 */
#include "tools/tavrin_patch/publish/prune.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Everything directly under patch/.
std::set<std::string> patchEntries(const TempDir& server) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(server.path() / "patch")) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(PruneTest, KeepsTheCurrentVersionAndAsManyAsAsked) {
    // None of these is a version folder: 007 has leading zeros and 8 is a plain file. They must
    // survive whatever the number kept.
    const std::set<std::string> others = {"latest.txt", "news.txt",    "007",
                                          "abc",        ".publishing", "8"};
    struct Case {
        std::int32_t keep;
        std::set<std::string> versionsLeft;
    };
    // Version 5 is newer than the current 3, as after going back to an earlier version.
    const std::vector<Case> cases = {
        {1, {"3"}},
        {2, {"3", "5"}},
        {3, {"2", "3", "5"}},
        {10, {"1", "2", "3", "5"}},
    };
    // The current version is kept first, then the highest others: keep 2 leaves 3 and 5, keep 3
    // adds 2. Keep 10 asks for more than the four there are, so nothing goes.
    for (const Case& c : cases) {
        TempDir server;
        for (const char* version : {"1", "2", "3", "5"}) {
            server.write(std::string("patch/") + version + "/checksumms.txt", "x");
        }
        server.write("patch/latest.txt", "game_version = 3\n");
        server.write("patch/news.txt", "news");
        server.write("patch/8", "a file, not a version folder");
        for (const char* folder : {"007", "abc", ".publishing"}) {
            fs::create_directories(server.path() / "patch" / folder);
        }
        const ToolResult<PruneResult> result = prune(server.path(), c.keep);
        ASSERT_TRUE(result.ok());
        std::set<std::string> expected = others;
        expected.insert(c.versionsLeft.begin(), c.versionsLeft.end());
        EXPECT_EQ(patchEntries(server), expected) << "keep " << c.keep;
        // Only version folders count as kept, not the other entries that stay.
        EXPECT_EQ(result->kept.size(), c.versionsLeft.size());
    }
}

TEST(PruneTest, WithoutAReadableCurrentVersionNothingIsRemoved) {
    for (const char* manifest : {"", "game_version = 0\n", "broken\n"}) {
        TempDir server;
        server.write("patch/1/checksumms.txt", "x");
        server.write("patch/2/checksumms.txt", "x");
        // An empty entry stands for a tree without latest.txt, so a missing manifest is tested
        // beside unusable ones.
        if (*manifest != '\0') {
            server.write("patch/latest.txt", manifest);
        }
        EXPECT_FALSE(prune(server.path(), 1).ok()) << manifest;
        EXPECT_TRUE(fs::exists(server.path() / "patch/1"));
        EXPECT_TRUE(fs::exists(server.path() / "patch/2"));
    }
}

}  // namespace
