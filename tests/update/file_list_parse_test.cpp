/*
 * Feeds hand-written list texts to parseFileList and checks both of its results: the entries it
 * returns and the byte counters it leaves in updater.status. Rows come from line() where only path
 * and size matter, and are spelled out where the field syntax itself is under test. A row that
 * cannot be used is dropped on its own, so the tests put good rows around bad ones and check that
 * the order and the total cover just the good ones.
 */
#include "update/text_fetch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "update/text_fetch.h"
#include "update/updater.h"

namespace {

const std::string SHA = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The size is text so that a test can pass "-5". The compressed size is 7 in each row, which shows
// up in a total if it is counted by mistake.
std::string line(const std::string& path, const std::string& size) {
    return path + "\t" + size + "\t7\t00ab12ef\t" + SHA + "\n";
}

std::vector<std::string> paths(const std::vector<ListEntry>& entries) {
    std::vector<std::string> result;
    for (const ListEntry& entry : entries) {
        result.push_back(entry.path);
    }
    return result;
}

// Each test gets its own Updater, so counters start fresh. dir must stay declared before updater,
// whose initialiser reads its path.
class FileListEntriesTest : public testing::Test {
protected:
    TempDir dir;
    Updater updater{dir.wide()};
};

TEST_F(FileListEntriesTest, ReadsTheFiveFields) {
    std::vector<ListEntry> entries =
        parseFileList(updater.status, "a\\b.dat\t10\t7\t00ab12ef\t" + SHA);
    ASSERT_EQ(entries.size(), 1u);
    const ListEntry& entry = entries[0];
    EXPECT_EQ(entry.path, "a\\b.dat");
    EXPECT_EQ(entry.size, 10);
    EXPECT_EQ(entry.compressedSize, 7);
    EXPECT_EQ(entry.crc, "00AB12EF");
    EXPECT_EQ(entry.sha256, SHA);
    EXPECT_FALSE(entry.needsUpdate);
    EXPECT_FALSE(entry.failed);
    EXPECT_TRUE(entry.errorText.empty());
}

// A run of tabs separates like one, tabs at either end are ignored, and so are fields after the
// fifth.
TEST_F(FileListEntriesTest, LineVariantsGiveTheSameRecord) {
    const std::string reference = "a b.dat\t10\t7\t00ab12ef\t" + SHA;
    // The digest is cut at 64 characters, which also drops the CR of a CRLF ending. A shorter
    // digest keeps its CR, as the "ff\r" case in the next test shows.
    const std::string variants[] = {
        "a b.dat\t\t10\t7\t\t00ab12ef\t" + SHA,
        "\ta b.dat\t10\t7\t00ab12ef\t" + SHA + "\t",
        reference + "\r\n",
        reference + "\n",
        reference + "\tsixth\tseventh",
        "a b.dat\t10\t7\t00AB12EF\t" + SHA + "tail beyond the digest",
    };
    for (const std::string& text : variants) {
        std::vector<ListEntry> entries = parseFileList(updater.status, text);
        ASSERT_EQ(entries.size(), 1u) << text;
        EXPECT_EQ(entries[0].path, "a b.dat") << text;
        EXPECT_EQ(entries[0].size, 10) << text;
        EXPECT_EQ(entries[0].compressedSize, 7) << text;
        EXPECT_EQ(entries[0].crc, "00AB12EF") << text;
        EXPECT_EQ(entries[0].sha256, SHA) << text;
    }
}

TEST_F(FileListEntriesTest, FieldsAreTakenAsListed) {
    // A size is read from its leading digits, after blanks and a plus sign: "12abc" gives 12,
    // "abc" gives 0, and so does a number too large for 64 bits. Checksum and digest are not
    // validated. In "\351a" the octal escape ends after three digits, so the 'a' is a character of
    // its own and is raised to 'A', while the byte before it stays.
    const struct {
        std::string line;
        std::int64_t size;
        std::string crc;
        std::string sha256;
    } cases[] = {
        {"p\t12abc\t1\tabcd\tff", 12, "ABCD", "ff"},
        {"p\tabc\t1\tzz\tff\r", 0, "ZZ", "ff\r"},
        {"p\t  +5\t1\t\351a\tff", 5, "\351A", "ff"},
        // Sizes are 64-bit: files over 2 GiB are listed as they are.
        {"p\t2147483648\t1\t0\tff", 2147483648LL, "0", "ff"},
        {"p\t5000000000000\t1\t0\tff", 5000000000000LL, "0", "ff"},
        {"p\t99999999999999999999\t1\t0\tff", 0, "0", "ff"},
    };
    for (const auto& [text, size, crc, sha256] : cases) {
        std::vector<ListEntry> entries = parseFileList(updater.status, text);
        ASSERT_EQ(entries.size(), 1u) << text;
        EXPECT_EQ(entries[0].size, size) << text;
        EXPECT_EQ(entries[0].crc, crc) << text;
        EXPECT_EQ(entries[0].sha256, sha256) << text;
    }
}

TEST_F(FileListEntriesTest, SumsTheSizesAfreshForEachList) {
    // Stale values that must not survive: bytesDone goes back to 0, and the total is 10 + 20 + 30
    // = 60, not 1060.
    updater.status.bytesDone.store(99);
    parseFileList(updater.status, line("old", "1000"));
    std::vector<ListEntry> entries =
        parseFileList(updater.status, line("a", "10") + line("b", "20") + line("c", "30"));
    EXPECT_EQ(entries.size(), 3u);
    EXPECT_EQ(updater.status.bytesTotal.load(), 60);
    EXPECT_EQ(updater.status.bytesDone.load(), 0);
}

TEST_F(FileListEntriesTest, SkipsShortLinesAndKeepsOrderAndDuplicates) {
    // line() already ends its row, so the "\r\n" adds a line holding a lone CR, which is skipped
    // like the others with fewer than five fields.
    const std::string text = line("b", "1") + "\n" + "only\tfour\tfields\there\n" + "\t\t\t\n" +
                             line("a", "2") + "\r\n" + line("b", "4") + "last\t1";
    std::vector<ListEntry> entries = parseFileList(updater.status, text);
    EXPECT_EQ(paths(entries), (std::vector<std::string>{"b", "a", "b"}));
    // 1 + 2 + 4: the repeated path counts both times.
    EXPECT_EQ(updater.status.bytesTotal.load(), 7);
}

TEST_F(FileListEntriesTest, SkipsPathsThatLeadOutOfTheGameDirectory) {
    const std::string hostile[] = {
        "../x", "/etc/x", "C:\\x", "a/../../b", "\\\\host\\share\\x", "..\\..\\x", "d:x",
    };
    std::string text = line("first.dat", "1");
    for (const std::string& path : hostile) {
        text += line(path, "1000");
    }
    text += line("d\\last.dat", "2");
    std::vector<ListEntry> entries = parseFileList(updater.status, text);
    EXPECT_EQ(paths(entries), (std::vector<std::string>{"first.dat", "d\\last.dat"}));
    // 1 + 2: a refused path adds nothing of its 1000 bytes.
    EXPECT_EQ(updater.status.bytesTotal.load(), 3);
}

// A line whose sizes are negative, or would carry the list's total past the 64-bit
// range, is dropped like an unsafe path; the lines around it stay.
TEST_F(FileListEntriesTest, SkipsSizesNoCountCanHold) {
    const std::string HALF = "4611686018427387904";  // 2^62
    const std::string text =
        line("first.dat", "1") + line("negative", "-5") + "negative-copy\t1\t-7\t0\tff\n" +
        "half\t" + HALF + "\t0\t0\tff\n" + "past-the-line\t" + HALF + "\t" + HALF + "\t0\tff\n" +
        // Within range on its own, past it added to the lines before.
        "past-the-total\t4611686018427387903\t" + HALF + "\t0\tff\n" + line("last.dat", "2");
    std::vector<ListEntry> entries = parseFileList(updater.status, text);
    // HALF twice is 2^63, one more than a signed 64-bit number holds. A dropped line must not stay
    // in the running total, or last.dat would be refused too.
    EXPECT_EQ(paths(entries), (std::vector<std::string>{"first.dat", "half", "last.dat"}));
}

TEST_F(FileListEntriesTest, TextsWithoutAnyFileGiveNoEntries) {
    for (const std::string text : {"", "\n\n\n", "garbage", "a\tb\tc\td\n", "../x\t1\t1\t0\tff"}) {
        EXPECT_TRUE(parseFileList(updater.status, text).empty()) << text;
        EXPECT_EQ(updater.status.bytesTotal.load(), 0);
    }
}

}  // namespace
