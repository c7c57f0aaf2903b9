/*
 * Pins down the path helpers by their exact results: where a path splits, how text is replaced,
 * what reading a file returns and which directories get created. The first tests work on plain
 * strings and on the path of the running executable, the later ones on real files below a
 * temporary directory. Failure shows only in return values, an empty string from readWholeFile and
 * false from createDirectories.
 */
#include "foundation/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace {

TEST(PathsTest, LastSeparator) {
    EXPECT_EQ(lastSeparator(L"C:\\a/b.txt"), 4u);
    EXPECT_EQ(lastSeparator(L"C:\\a\\b.txt"), 4u);
    EXPECT_EQ(lastSeparator(L"file.txt"), std::wstring::npos);
    EXPECT_EQ(lastSeparator(L""), std::wstring::npos);
}

TEST(PathsTest, GameDirectoryIsTheExecutablesDirectory) {
    std::wstring dir = gameDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(exePath().substr(0, dir.size()), dir);
    // The separator right after the directory is the last one in the executable's path, so the
    // directory itself comes without a trailing separator.
    EXPECT_EQ(lastSeparator(exePath()), dir.size());
    EXPECT_NE(lastSeparator(dir), dir.size() - 1);
}

TEST(PathsTest, FileNameOf) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"data\\maps\\town.map", L"town.map"},
        {L"data/maps/town.map", L"town.map"},
        {L"readme", L"readme"},
        {L"data\\", L""},
        {L"C:x.txt", L"x.txt"},
    };
    for (const auto& [path, name] : cases) {
        EXPECT_EQ(fileNameOf(path), name);
    }
}

TEST(PathsTest, ReplaceAll) {
    EXPECT_EQ(replaceAll("a b c", " ", "%20"), "a%20b%20c");
    // Replaced text is not searched again: "aaaa" holds two pairs, each becomes one "a", and the
    // result stays "aa".
    EXPECT_EQ(replaceAll("aaaa", "aa", "a"), "aa");
    EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(replaceAll("x", "x", "xx"), "xx");
}

TEST(PathsTest, ReadWholeFileKeepsEveryByte) {
    // Line ends, a NUL and a Ctrl-Z stay as they are, and a file longer than one
    // read block comes back whole.
    TempDir dir;
    // The length 6 is needed because a constructor given only the literal would stop at the NUL.
    const std::string content = std::string("ru\r\n\0\x1a", 6) + std::string(200000, 'x');
    dir.write("data", content);
    dir.write("empty", "");
    EXPECT_EQ(readWholeFile((dir.path() / "data").wstring()), content);
    EXPECT_EQ(readWholeFile((dir.path() / "empty").wstring()), "");
    // A missing file reads like an empty one, so the result alone cannot tell them apart.
    EXPECT_EQ(readWholeFile((dir.path() / "missing").wstring()), "");
    EXPECT_EQ(readWholeFile(dir.wide()), "");
}

// Each test in a directory of its own: tests run side by side in separate processes.
class CreateDirectoriesTest : public ::testing::Test {
protected:
    TempDir dir;
    // Built from dir, so it must stay declared after it.
    const std::filesystem::path root = dir.path();
};

TEST_F(CreateDirectoriesTest, CreatesEveryDirectoryButNotTheFileName) {
    EXPECT_TRUE(createDirectories(root.wstring() + L"\\a\\b/c.gz"));
    EXPECT_TRUE(std::filesystem::is_directory(root / "a" / "b"));
    EXPECT_FALSE(std::filesystem::exists(root / "a" / "b" / "c.gz"));
    // Directories that already exist count as success.
    EXPECT_TRUE(createDirectories(root.wstring() + L"/a/b/c.gz"));
}

TEST_F(CreateDirectoriesTest, TrailingSeparatorCreatesTheLastDirectory) {
    EXPECT_TRUE(createDirectories(root.wstring() + L"/x/y/"));
    EXPECT_TRUE(std::filesystem::is_directory(root / "x" / "y"));
}

TEST_F(CreateDirectoriesTest, FailsBelowARegularFile) {
    std::ofstream(root / "file") << "x";
    EXPECT_FALSE(createDirectories(root.wstring() + L"/file/sub/a.gz"));
}

}  // namespace
