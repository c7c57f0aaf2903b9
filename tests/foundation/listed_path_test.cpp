/*
 * Checks which listed paths may be used below a directory, with either slash as separator. One
 * function judges the whole path, and the other picks out Windows device names, which the first
 * must refuse as well.
 */
#include "foundation/listed_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ListedPathTest, PlainRelativePathsAreSafe) {
    // Dots inside a longer name are ordinary, and a single "." or an empty part in the middle
    // leads nowhere else.
    const std::string cases[] = {
        "a.dat",
        "a\\b.dat",
        "d/e/f.dat",
        "data\\maps/town map.map",
        "..a",
        "a..",
        "a..b\\c",
        ".hidden",
        "./a",
        "a/./b",
        "a//b",
        "dir/",
        // Names that only begin or end like a device name are files.
        "console.txt",
        "nul1",
        "com10",
        "lpt0.log",
        "com.txt",
        "auxiliary/x",
        "icon.png",
        "x.con",
        "prn_driver.dll",
    };
    for (const std::string& path : cases) {
        EXPECT_TRUE(isSafeRelativePath(path)) << path;
    }
}

TEST(ListedPathTest, PathsThatCouldLeaveTheDirectoryAreNot) {
    // Parts made of dots and spaces, such as ".. " or ". .", are refused like "..", because
    // Windows drops trailing dots and spaces. The last case passes its length, 10, since a plain
    // literal would end at the null and leave only "a".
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

TEST(ListedPathTest, DeviceNamesAreRefusedInEveryFolderAndForm) {
    // Case, anything after the first dot and trailing spaces do not matter: "con .txt" still names
    // the device.
    const std::string cases[] = {
        "con",
        "CON",
        "nul",
        "Nul.txt",
        "aux.txt",
        "prn",
        "com1",
        "COM9.log",
        "lpt1",
        "LpT9.dat",
        "data/nul",
        "data\\aux.tar.gz",
        "con/inside.dat",
        "a/b/com3/c.dat",
        "nul.",
        "nul...",
        "aux ",
        "con .txt",
        "com1 .log.",
        "conin$",
        "CONOUT$.txt",
    };
    for (const std::string& path : cases) {
        EXPECT_TRUE(namesDevice(path)) << path;
        EXPECT_FALSE(isSafeRelativePath(path)) << path;
    }
}

}  // namespace
