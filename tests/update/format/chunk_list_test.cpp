/*
 * Checks the text line that ties a listed file to its chunk index: the file list's five fields,
 * then the index's size and SHA-256. chunkListLine writes such a line, parseChunkListLine reads
 * one or gives nothing, and parseChunkList reads a whole text and leaves out the lines that do not
 * read.
 */
#include "update/format/chunk_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "update/format/chunk_index.h"

namespace {

const std::string SHA = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// Differs from SHA, so that swapping the two digests of a line fails a test.
const std::string INDEX_SHA = std::string(64, 'e');

TEST(ChunkListTest, ReadsBackWhatIsWritten) {
    const ChunkListEntry entry{{"data/a b.pak", 123456, 2345, "00AB12EF", SHA}, 1000, INDEX_SHA};
    const std::string line = chunkListLine(entry);
    EXPECT_EQ(line, "data/a b.pak\t123456\t2345\t00AB12EF\t" + SHA + "\t1000\t" + INDEX_SHA + "\n");
    // The reader takes a line without its newline, hence the cut.
    EXPECT_EQ(parseChunkListLine(line.substr(0, line.size() - 1)), entry);
}

// The first five fields read as the file list reads its row, so a launcher compares
// like with like; the two new fields only in the exact form publish writes.
TEST(ChunkListTest, ReadsTheSevenFields) {
    // The checksum is lower-case here and upper-case in `entry`, because reading raises it.
    const std::string row = "a.pak\t10\t7\t00ab12ef\t" + SHA;
    const ChunkListEntry entry{{"a.pak", 10, 7, "00AB12EF", SHA}, 120, INDEX_SHA};
    // The cap itself is allowed. The refused case appends the digit 1 to it, giving ten times the
    // cap plus one.
    const std::string cap = std::to_string(MAX_CHUNK_INDEX_SIZE);
    struct Case {
        const char* name;
        std::string line;
        std::optional<ChunkListEntry> expected;
    };
    // Unlike a file list row, a line with a field too many is refused, and the index size must be
    // digits only.
    const Case cases[] = {
        {"as written", row + "\t120\t" + INDEX_SHA, entry},
        {"CR at the end", row + "\t120\t" + INDEX_SHA + "\r", entry},
        {"runs of tabs", "\t" + row + "\t\t120\t" + INDEX_SHA + "\t", entry},
        {"index at the cap", row + "\t" + cap + "\t" + INDEX_SHA,
         ChunkListEntry{entry.file, MAX_CHUNK_INDEX_SIZE, INDEX_SHA}},
        {"index above the cap", row + "\t" + cap + "1\t" + INDEX_SHA, std::nullopt},
        {"six fields", row + "\t120", std::nullopt},
        {"eight fields", row + "\t120\t" + INDEX_SHA + "\tx", std::nullopt},
        {"list row only", row, std::nullopt},
        {"signed size", row + "\t+120\t" + INDEX_SHA, std::nullopt},
        {"size with a tail", row + "\t120b\t" + INDEX_SHA, std::nullopt},
        {"upper-case digest", row + "\t120\t" + std::string(64, 'E'), std::nullopt},
        {"short digest", row + "\t120\t" + std::string(63, 'e'), std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseChunkListLine(c.line), c.expected) << c.name;
    }
}

// A bad or blank line costs only itself; the order of the others is kept.
TEST(ChunkListTest, AListKeepsTheLinesThatRead) {
    const ChunkListEntry a{{"a", 1, 2, "0000000A", SHA}, 112, INDEX_SHA};
    const ChunkListEntry b{{"b/c", 3, 4, "0000000B", SHA}, 136, INDEX_SHA};
    const std::string text = chunkListLine(a) + "garbage\n\n" + chunkListLine(b);
    EXPECT_EQ(parseChunkList(text), (std::vector<ChunkListEntry>{a, b}));
    EXPECT_TRUE(parseChunkList("").empty());
}

}  // namespace
