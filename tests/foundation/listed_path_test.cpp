#include "foundation/listed_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ListedPathTest, PlainRelativePathsAreSafe) {
    const std::string cases[] = {
        "a.dat", "a\\b.dat", "d/e/f.dat", "data\\maps/town map.map",
        "..a",   "a..",      "a..b\\c",   ".hidden",
        "./a",   "a/./b",    "a//b",      "dir/",
    };
    for (const std::string& path : cases) {
        EXPECT_TRUE(isSafeRelativePath(path)) << path;
    }
}

TEST(ListedPathTest, PathsThatCouldLeaveTheDirectoryAreNot) {
    const std::string cases[] = {
        "",
        "..",
        "../x",
        "..\\x",
        "a/../../b",
        "a\\..\\..\\b",
        "a/..",
        "a/b/..\\..\\..\\c",
        "/etc/x",
        "\\x",
        "\\\\host\\share\\x",
        "//host/share/x",
        "C:\\x",
        "C:x",
        "c:/x",
        "a:stream",
        "\\\\?\\C:\\x",
        "...\\x",
        ".. /x",
        "a/.. ",
        "a/. .\\b",
        std::string("a\0/../../x", 10),
    };
    for (const std::string& path : cases) {
        EXPECT_FALSE(isSafeRelativePath(path)) << path;
    }
}

}  // namespace
