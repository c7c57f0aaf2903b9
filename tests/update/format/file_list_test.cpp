/*
 * A file list goes from text to lines to tab-separated fields to a ListedFile, and these tests
 * follow it step by step. parseListLine is lenient about form; parseUsableListLine then refuses
 * well-formed lines whose path or sizes must not be acted on. listLine writes the form that the
 * two splitting steps and parseListLine read back.
 */
#include "update/format/file_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

const std::string SHA = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Empty fields never appear, so a missing field shifts the later ones forward instead of leaving a
// gap. A CR or a NUL byte stays part of its field; the NUL case passes a length of 5 because a
// plain literal would end at the NUL.
TEST(SplitFieldsTest, RunsOfTabsSeparateLikeOne) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"a\tb", {"a", "b"}},
        {"\t\ta\t\t\tb\t", {"a", "b"}},
        {"a b\tc d", {"a b", "c d"}},
        {"a\r", {"a\r"}},
        {"", {}},
        {"\t\t", {}},
        {std::string("a\0b\tc", 5), {std::string("a\0b", 3), "c"}},
    };
    for (const auto& [text, fields] : cases) {
        EXPECT_EQ(splitFields(text), fields) << text;
    }
}

// A final line feed ends the last line and does not open another, so "a\n" is one line, "\n" is
// one empty line and "" is none. The CR of a CR LF stays on the line, and parseListLine has to
// cope with it.
TEST(ListLinesTest, SplitAtEachLineFeed) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"a\nb", {"a", "b"}},           {"a\n", {"a"}}, {"a\n\nb\n", {"a", "", "b"}},
        {"a\r\nb\r\n", {"a\r", "b\r"}}, {"", {}},       {"\n", {""}},
    };
    for (const auto& [text, lines] : cases) {
        EXPECT_EQ(listLines(text), lines) << text;
    }
}

// A line as a launcher reads it: the same record for every spelling it has accepted.
TEST(ParseListLineTest, ReadsTheFiveFieldsLeniently) {
    const ListedFile reference{"a b.dat", 10, 7, "00AB12EF", SHA};
    struct Case {
        const char* name;
        std::string line;
        std::optional<ListedFile> expected;
    };
    // The CRC is compared in upper case whatever the line used, and the digest is cut to 64
    // characters, which drops a CR or a tail. Nothing checks that the digest is long enough: "ab"
    // passes as it stands. Sizes fall back as in parseSizeOrZero, so "12abc" gives 12 and "seven"
    // gives 0.
    const Case cases[] = {
        {"as published", "a b.dat\t10\t7\t00AB12EF\t" + SHA, reference},
        {"runs of tabs", "a b.dat\t\t10\t7\t\t00ab12ef\t" + SHA, reference},
        {"tabs at both ends", "\ta b.dat\t10\t7\t00ab12ef\t" + SHA + "\t", reference},
        {"CR at the end", "a b.dat\t10\t7\t00ab12ef\t" + SHA + "\r", reference},
        {"fields after the fifth", "a b.dat\t10\t7\t00ab12ef\t" + SHA + "\tsix", reference},
        {"tail beyond the digest", "a b.dat\t10\t7\t00AB12EF\t" + SHA + "tail", reference},
        {"sizes read like strtoll", "x\t12abc\tseven\tff\tab", ListedFile{"x", 12, 0, "FF", "ab"}},
        {"negative size", "x\t-5\t 3\tff\tab", ListedFile{"x", -5, 3, "FF", "ab"}},
        {"only four fields", "a.dat\t10\t7\t00ab12ef", std::nullopt},
        {"empty line", "", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseListLine(c.line), c.expected) << c.name;
    }
}

// The lines a launcher never acts on, though the line itself is well formed.
TEST(ParseUsableListLineTest, DropsPathsOutsideTheGameAndTheLaunchersOwnFiles) {
    // The launcher's own names are reserved only at the top of the game folder, so
    // data/TavrinLauncher.ini is usable, but its working suffixes are refused in subfolders too.
    // Windows device names are refused in any folder, whatever their case or extension and even
    // with a blank before the dot; console.txt only begins like one.
    const std::pair<std::string, bool> cases[] = {
        {"data/a.pak", true},
        {"data\\a.pak", true},
        {"../a.pak", false},
        {"/etc/passwd", false},
        {"C:a.pak", false},
        {"data/../../a.pak", false},
        {"TavrinLauncher.ini", false},
        {"unins.ini", false},
        {"TavrinLauncher.signed", false},
        {"data/a.pak.tavrin-download", false},
        {"data/TavrinLauncher.ini", true},
        {"TavrinLauncher.lock", false},
        {"TavrinLauncher.ini.tavrin-write", false},
        {"data/a.pak.tavrin-unpack.tavrin-copy", false},
        {"data/aux.txt", false},
        {"Con", false},
        {"lpt1 .log", false},
        {"data/console.txt", true},
    };
    for (const auto& [path, usable] : cases) {
        const std::string line = path + "\t1\t1\t00000000\t" + SHA;
        // The line must parse first, so that a refusal below can only come from the path.
        ASSERT_TRUE(parseListLine(line)) << path;
        EXPECT_EQ(parseUsableListLine(line).has_value(), usable) << path;
    }
}

// Sizes that no file has, or whose sum no count can hold, make the line unsafe.
TEST(ParseUsableListLineTest, DropsNegativeSizesAndSizesWhoseSumOverflows) {
    // MAX is INT64_MAX. MAX plus 0 still fits, while 4611686018427387904 is 2^62, and twice that
    // is 2^63, one too many although each size is valid alone.
    const std::string MAX = "9223372036854775807";
    const struct {
        std::string size;
        std::string compressedSize;
        bool usable;
    } cases[] = {
        {"0", "20", true},    {"4294967296", "4294967400", true},
        {MAX, "0", true},     {"-1", "20", false},
        {"10", "-20", false}, {"-9223372036854775808", "1", false},
        {MAX, "1", false},    {"4611686018427387904", "4611686018427387904", false},
    };
    for (const auto& c : cases) {
        const std::string line =
            "a.pak\t" + c.size + "\t" + c.compressedSize + "\t00000000\t" + SHA;
        ASSERT_TRUE(parseListLine(line)) << line;
        EXPECT_EQ(parseUsableListLine(line).has_value(), c.usable) << line;
    }
}

// The CRCs are given in upper case because reading raises them to it; a lower-case one would not
// compare equal after the round trip.
TEST(ListLineTest, WritesWhatIsReadBack) {
    const ListedFile files[] = {
        {"a b/c.dat", 0, 20, "00000000", SHA},
        {"big.pak", 4294967296, 4294967400, "FFFFFFFF", SHA},
    };
    for (const ListedFile& file : files) {
        const std::string line = listLine(file);
        ASSERT_EQ(line.back(), '\n');
        const std::vector<std::string> lines = listLines(line);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(parseListLine(lines[0]), file) << line;
    }
    EXPECT_EQ(listLine(files[0]), "a b/c.dat\t0\t20\t00000000\t" + SHA + "\n");
}

}  // namespace
