/*
 * Checks how the files on disk are compared with a file list to decide what must be downloaded. A
 * list text is parsed into entries, the check marks those entries in place and returns the totals,
 * and its progress appears in the updater's status. The tests read all three, because an entry can
 * need an update, be up to date or fail to open, and each outcome counts differently.
 */
#include "update/local_check.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/unopenable_file.h"
#include "update/text_fetch.h"
#include "update/updater.h"

namespace {

// Fills the digest column of each line. The local decision does not depend on it: files with other
// contents still pass when their size and CRC match.
const std::string SHA = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// CRC-32 check values of known contents.
const std::string NINE_DIGITS = "123456789";  // CBF43926
// Its CRC begins with zeros, which shows whether they count when the list's value is compared.
const std::string LEADING_ZEROS = "zero966";  // 000640FB

// Builds one line of the list with its five columns separated by tabs: path, size, compressed
// size, CRC and digest.
std::string line(const std::string& path, std::int64_t size, std::int64_t compressedSize,
                 const std::string& crc) {
    return path + "\t" + std::to_string(size) + "\t" + std::to_string(compressedSize) + "\t" + crc +
           "\t" + SHA + "\n";
}

// Keeps the folder, the updater and the last check's outcome together. The folder is declared
// before the updater because the updater is constructed from its path.
class LocalCheckTest : public testing::Test {
protected:
    // Entries as the pipeline gets them: parsed from a list text.
    std::vector<ListEntry> check(const std::string& listText) {
        // The entries stay in the fixture, so entry() can return references into them; the next
        // check replaces them.
        entries = parseFileList(updater.status, listText);
        result = checkLocalFiles(dir.wide(), updater.status, entries);
        return entries;
    }
    // Throws for an unlisted path, so a misspelt name fails the test instead of comparing some
    // default entry.
    const ListEntry& entry(const std::string& path) const {
        for (const ListEntry& candidate : entries) {
            if (candidate.path == path) {
                return candidate;
            }
        }
        throw std::runtime_error("not listed: " + path);
    }

    TempDir dir;
    Updater updater{dir.wide()};
    std::vector<ListEntry> entries;
    LocalCheckResult result;
};

// Each file stands for one outcome. changed.dat has the right size and differs by CRC alone,
// size.dat is one byte too long, and a folder counts as a missing file. Upper and lower case CRCs
// match, but "640FB" does not match 000640FB.
TEST_F(LocalCheckTest, DecidesEachFileByExistenceSizeAndCrc) {
    dir.write("same.dat", NINE_DIGITS);
    dir.write("lower.dat", NINE_DIGITS);
    dir.write("zeros.dat", LEADING_ZEROS);
    dir.write("nozeros.dat", LEADING_ZEROS);
    dir.write("empty.dat", "");
    dir.write("changed.dat", "987654321");
    dir.write("size.dat", NINE_DIGITS + "0");
    dir.write("sub/file.dat", NINE_DIGITS);
    std::filesystem::create_directories(dir.path() / "dir.dat");
    UnopenableFile locked = createUnopenableFile(dir.path() / "socket.dat");

    // The compressed sizes are powers of two, so the download total shows exactly which entries
    // were added: 8 + 32 + 64 + 128 + 256 = 488. The file that cannot be opened would have added
    // 1024.
    check(line("same.dat", 9, 1, "CBF43926") + line("lower.dat", 9, 2, "cbf43926") +
          line("zeros.dat", 7, 4, "000640FB") + line("nozeros.dat", 7, 8, "640FB") +
          line("empty.dat", 0, 16, "00000000") + line("missing.dat", 9, 32, "CBF43926") +
          line("dir.dat", 9, 64, "CBF43926") + line("size.dat", 9, 128, "CBF43926") +
          line("changed.dat", 9, 256, "CBF43926") + line("sub\\file.dat", 9, 512, "CBF43926") +
          line("socket.dat", 9, 1024, "CBF43926"));

    const std::pair<std::string, bool> decisions[] = {
        {"same.dat", false},      {"lower.dat", false}, {"zeros.dat", false},
        {"nozeros.dat", true},    {"empty.dat", false}, {"missing.dat", true},
        {"dir.dat", true},        {"size.dat", true},   {"changed.dat", true},
        {"sub\\file.dat", false},
    };
    for (const auto& [path, needsUpdate] : decisions) {
        EXPECT_EQ(entry(path).needsUpdate, needsUpdate) << path;
        EXPECT_FALSE(entry(path).failed) << path;
        EXPECT_TRUE(entry(path).errorText.empty()) << path;
    }
    // A file that cannot be opened is reported as failed and not marked for download, so it stays
    // out of both update totals.
    const ListEntry& socket = entry("socket.dat");
    EXPECT_FALSE(socket.needsUpdate);
    EXPECT_TRUE(socket.failed);
    EXPECT_EQ(socket.errorText, L"failed to open for checking");

    EXPECT_EQ(result.notCheckable, 1);
    EXPECT_EQ(result.toUpdate, 5);
    EXPECT_EQ(result.bytesToDownload, 8 + 32 + 64 + 128 + 256);
    const UpdateStatus& status = updater.status;
    EXPECT_EQ(status.state.load(), UpdateState::CheckingFiles);
    EXPECT_EQ(status.statusText.get(), L"");
    EXPECT_EQ(status.filesTotal.load(), 11);
    // Only the files whose contents were read count as done.
    EXPECT_EQ(status.filesDone.load(), 7);
    // Bytes done covers the seven files read, 50 in all, while the total adds the listed size of
    // all eleven, 86. The two therefore differ at the end of this check.
    EXPECT_EQ(status.bytesDone.load(), 9 + 9 + 7 + 7 + 0 + 9 + 9);
    EXPECT_EQ(status.bytesTotal.load(), 9 * 8 + 7 * 2);
    EXPECT_EQ(status.currentFile.get(), L"socket.dat");
}

TEST_F(LocalCheckTest, ReadsLargeFilesInBlocksAndCountsEveryByte) {
    // 100,000 bytes take a full block and a part of one; the digest spans both.
    std::string large(100000, '\0');
    // The values vary along the file, so blocks that are skipped or taken in the wrong order would
    // change the CRC.
    for (std::size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>(i * 7 + i / 251);
    }
    dir.write("large.bin", large);
    dir.write("small.bin", NINE_DIGITS);
    // A leftover value that the check has to reset before it counts its own bytes.
    updater.status.fileBytesDone.store(12345);

    check(line("large.bin", 100000, 1, "72AFC085") + line("small.bin", 9, 1, "CBF43926"));

    EXPECT_FALSE(entry("large.bin").needsUpdate);
    EXPECT_FALSE(entry("small.bin").needsUpdate);
    const UpdateStatus& status = updater.status;
    EXPECT_EQ(status.bytesDone.load(), 100009);
    // The item counters describe the last file alone.
    EXPECT_EQ(status.fileBytesDone.load(), 9);
    EXPECT_EQ(status.fileBytesTotal.load(), 9);
    EXPECT_EQ(status.filesDone.load(), 2);
}

// A stop ends the check at once: no file is read after it, so a long check of a large
// game never holds a stop up.
TEST_F(LocalCheckTest, AStopEndsTheCheckBeforeTheNextRead) {
    dir.write("same.dat", NINE_DIGITS);
    dir.write("other.dat", NINE_DIGITS);
    // Set before the check starts, so even the first file must stay unread.
    updater.status.stopRequested.store(true);

    check(line("same.dat", 9, 1, "CBF43926") + line("other.dat", 9, 1, "CBF43926"));

    EXPECT_EQ(updater.status.bytesDone.load(), 0);
    EXPECT_EQ(updater.status.filesDone.load(), 0);
}

// A file marked without being read shows 100 of 100 and not its listed size of 5. It still does
// not count as done.
TEST_F(LocalCheckTest, MarkedFilesFillTheItemBar) {
    check(line("missing.dat", 5, 3, "00000000"));
    EXPECT_EQ(updater.status.fileBytesDone.load(), 100);
    EXPECT_EQ(updater.status.fileBytesTotal.load(), 100);
    EXPECT_EQ(updater.status.currentFile.get(), L"missing.dat");
    EXPECT_EQ(updater.status.filesDone.load(), 0);
}

TEST_F(LocalCheckTest, AnEmptyListGivesZeroCounts) {
    // Counts left from an earlier run must be cleared even when there is no entry to go through.
    updater.status.filesTotal.store(7);
    updater.status.bytesDone.store(7);
    std::vector<ListEntry> none;
    LocalCheckResult counts = checkLocalFiles(dir.wide(), updater.status, none);
    EXPECT_EQ(counts.notCheckable, 0);
    EXPECT_EQ(counts.toUpdate, 0);
    EXPECT_EQ(counts.bytesToDownload, 0);
    EXPECT_EQ(updater.status.filesTotal.load(), 0);
    EXPECT_EQ(updater.status.bytesDone.load(), 0);
    EXPECT_EQ(updater.status.state.load(), UpdateState::CheckingFiles);
}

// Each compressed size is above the signed 32-bit maximum of 2147483647, and their sum of
// 6000000000 is above the unsigned one. b.dat lists a size of 1, so the total must come from the
// compressed column.
TEST_F(LocalCheckTest, SizesBeyondThirtyTwoBitsAreCountedWhole) {
    const std::int64_t large = 3'000'000'000LL;
    check(line("a.dat", large, large, "00000000") + line("b.dat", 1, large, "00000000"));
    EXPECT_EQ(result.toUpdate, 2);
    EXPECT_EQ(result.bytesToDownload, 2 * large);
}

}  // namespace
