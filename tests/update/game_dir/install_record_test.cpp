/*
 * Checks the list of installed paths kept in unins.ini, one path to a line, by writing and reading
 * real files in temporary folders. Writing compares a new list with the lines already there and
 * appends what is absent, so earlier lines keep their order and text. Reading turns the same file
 * back into lines, and a file that is missing or cannot be written raises no error.
 */
#include "update/game_dir/install_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// Paths are compared exactly, so "d\b.dat" is appended although "D\B.DAT" is recorded. Old line
// ends stay as they were, and new lines end in CR LF.
TEST(InstallRecordTest, AppendsOnlyPathsNotRecordedBefore) {
    const struct {
        std::optional<std::string> before;
        std::vector<std::string> list;
        std::string after;
    } cases[] = {
        {std::nullopt, {"a.dat", "d\\b.dat"}, "a.dat\r\nd\\b.dat\r\n"},
        {"a.dat\r\nd\\b.dat\r\n", {"a.dat", "d\\b.dat"}, "a.dat\r\nd\\b.dat\r\n"},
        {"a.dat\r\nd\\b.dat\r\n", {"d\\b.dat", "c.dat"}, "a.dat\r\nd\\b.dat\r\nc.dat\r\n"},
        {"D\\B.DAT\r\n", {"d\\b.dat"}, "D\\B.DAT\r\nd\\b.dat\r\n"},
        {"a.dat\r\n", {}, "a.dat\r\n"},
        {std::nullopt, {}, ""},
        // Paths twice in one list and not yet recorded are written twice.
        {std::nullopt, {"x y.dat", "x y.dat"}, "x y.dat\r\nx y.dat\r\n"},
        // Lone line feeds end lines too.
        {"a.dat\nb.dat\n", {"b.dat", "a.dat", "c.dat"}, "a.dat\nb.dat\nc.dat\r\n"},
        // A last line without its line end is ended before anything is appended.
        {"a.dat\r\nb.dat", {"b.dat", "c.dat"}, "a.dat\r\nb.dat\r\nc.dat\r\n"},
        {"a.dat", {"a.dat"}, "a.dat\r\n"},
    };
    for (const auto& [before, list, after] : cases) {
        TempDir dir;
        if (before) {
            dir.write("unins.ini", *before);
        }
        // An empty list still creates the file, as the existence check below requires.
        writeInstallRecord(dir.wide(), list);
        EXPECT_TRUE(std::filesystem::exists(dir.path() / "unins.ini"));
        EXPECT_EQ(dir.read("unins.ini"), after) << before.value_or("(no record)");
    }
}

// One CR before the line feed belongs to the line end, so "c\r\r\n" reads as "c\r". A blank line
// is kept as an empty path, and a last line without an end counts too.
TEST(InstallRecordTest, ReadsLinesWithEitherLineEnd) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"a.dat\r\nd\\b.dat\nc.dat", {"a.dat", "d\\b.dat", "c.dat"}},
        {"a b\r\n\r\nc\r\r\n", {"a b", "", "c\r"}},
        {"", {}},
    };
    for (const auto& [content, lines] : cases) {
        TempDir dir;
        dir.write("unins.ini", content);
        EXPECT_EQ(readInstallRecord(dir.wide()), lines) << content;
    }
    TempDir empty;
    EXPECT_TRUE(readInstallRecord(empty.wide()).empty());
}

// A folder under the record's name blocks the first write and a missing parent folder the second.
// Neither may throw, replace the folder or create the parent.
TEST(InstallRecordTest, UnwritableRecordIsSilent) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "unins.ini");
    writeInstallRecord(dir.wide(), std::vector<std::string>{"a.dat"});
    writeInstallRecord(dir.wide() + L"/missing", std::vector<std::string>{"a.dat"});
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "unins.ini"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

}  // namespace
