/*
 * Tests which entries of a list clash with an earlier one and how such entries are held back.
 * overlapsEarlierEntry marks an entry whose path may name the same file as an earlier entry, or a
 * file where the other needs a folder. OverlapOrder takes the same kind of list; workers call
 * waitForTurn with an entry's index before starting it and finished with that index afterwards.
 */
#include "update/download/overlap_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/file_names.h"

namespace {

using namespace std::chrono_literals;

TEST(OverlapOrderTest, EntriesThatTouchAnEarlierOneAreFound) {
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        std::vector<bool> overlapping;
    };
    // The mark falls on the later entry of a clashing pair, never on the first. Paths are compared
    // without regard to case or slash direction, and by whole components: "dat" is no parent of
    // "data/a.bin", although the text begins alike.
    const Case cases[] = {
        {"distinct files", {"a.txt", "data/b.bin", "data/c.bin"}, {false, false, false}},
        {"one file twice", {"a.txt", "b.txt", "a.txt"}, {false, false, true}},
        {"one file under two spellings", {"Data\\A.txt", "data/a.TXT"}, {false, true}},
        {"a file where an earlier entry has a folder", {"data/a.bin", "data"}, {false, true}},
        {"a folder where an earlier entry is a file", {"data", "data/a/b.bin"}, {false, true}},
        {"a name that only starts like a folder",
         {"data/a.bin", "dat", "data2"},
         {false, false, false}},
        {"nothing listed", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(overlapsEarlierEntry(c.paths), c.overlapping) << c.name;
    }
}

// Where the file system keeps short 8.3 aliases, a name shaped like the alias of an
// earlier or later name may be that file; elsewhere it is a name of its own.
TEST(OverlapOrderTest, ShortAliasesOverlapTheNamesTheyMayStandFor) {
    // The expected results depend on where the test runs, so the platform is asked once and its
    // answer stands in the table.
    const bool aliases = platform::mayBeShortAliasOf(L"PROGRA~1.TXT", L"program files.txt");
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        std::vector<bool> overlapping;
    };
    const Case cases[] = {
        {"an alias after its long name",
         {"program files.txt", "b.txt", "PROGRA~1.TXT"},
         {false, false, aliases}},
        {"a long name after its alias", {"progra~1.txt", "Program Files.txt"}, {false, aliases}},
        {"an alias of a folder", {"data folder/a.bin", "DATAFO~1/a.bin"}, {false, aliases}},
        {"a file where an alias has a folder", {"DATAFO~1/a.bin", "data folder"}, {false, aliases}},
        {"an alias of another file in the folder",
         {"data folder/a.bin", "DATAFO~1/b.bin"},
         {false, false}},
        {"an alias of another name", {"program files.txt", "OTHERS~1.TXT"}, {false, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(overlapsEarlierEntry(c.paths), c.overlapping) << c.name;
    }
}

// An overlapping entry starts only once every entry before it is finished; an entry
// that overlaps nothing never waits.
TEST(OverlapOrderTest, AnOverlappingEntryWaitsForEveryEntryBeforeIt) {
    OverlapOrder order({"a.txt", "b.txt", "a.txt"});
    // Must return although entry 0 is unfinished; if it blocked, the test would hang here.
    order.waitForTurn(1);
    // Atomic because the third thread writes it while this one reads it.
    std::atomic<bool> started{false};
    std::thread third([&] {
        order.waitForTurn(2);
        started = true;
    });
    // Finishing out of order: entry 1 alone must not release entry 2, although it directly
    // precedes it.
    order.finished(1);
    // Gives a wrongly released thread time to set the flag. A slow machine can only hide an error
    // here, not cause a false failure.
    std::this_thread::sleep_for(50ms);
    // Non-fatal on purpose of flow: leaving the test before the join would destroy a joinable
    // thread and terminate the program.
    EXPECT_FALSE(started) << "the first entry is not finished yet";
    order.finished(0);
    third.join();
    EXPECT_TRUE(started);
}

}  // namespace
