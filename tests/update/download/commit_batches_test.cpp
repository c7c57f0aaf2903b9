/*
 * Checks that every staged file handed to a batching committer is reported exactly once, either as
 * having replaced its target or as having failed. A helper stages numbered files from one or more
 * threads, leaves some without unpacked content, and collects the outcomes by index. The test then
 * compares those outcomes with the game directory on disk. It reads the directory only after the
 * helper has returned, when the committer has finished and the journal is gone.
 */
#include "update/download/commit_batches.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/paths.h"
#include "tests/support/temp_dir.h"
#include "update/game_dir/staging.h"

namespace fs = std::filesystem;

namespace {

enum class Committer { OwnThread, HandingThread };

struct Report {
    std::wstring target;
    bool replaced = false;
    // Counts reports for one index, so a duplicate shows up as 2 instead of silently overwriting
    // the first.
    int calls = 0;
};

// Hands over `count` staged files from `handers` threads; every tenth one is handed
// over without its unpacked file, which cannot be flushed.
std::map<std::size_t, Report> commitAll(TempDir& game, Committer committer, std::size_t count,
                                        std::size_t handers) {
    std::map<std::size_t, Report> reports;
    std::mutex mutex;
    StagingJournal journal(game.wide());
    // Reports may arrive on different threads, hence the lock. The old count is read before the
    // assignment replaces the whole record, so a first report goes from 0 to 1.
    CommitBatches commits([&](std::size_t index, const std::wstring& target, CommitResult result) {
        std::lock_guard lock(mutex);
        Report& report = reports[index];
        report = {target, result == CommitResult::Replaced, report.calls + 1};
    });
    if (committer == Committer::OwnThread) {
        commits.start();
    }
    auto hand = [&](std::size_t first) {
        // Each thread strides by the number of handers, so no index is handed over twice: with 3
        // handers, thread 1 takes 1, 4, 7 and so on.
        for (std::size_t index = first; index < count; index += handers) {
            const std::string path =
                "data/" + std::to_string(index % 7) + "/f" + std::to_string(index) + ".bin";
            auto staged = std::make_unique<StagedFile>(journal, path, "digest");
            staged->createFolders();
            if (index % 10 != 9) {
                game.write(path + ".tavrin-unpack", "new " + std::to_string(index));
            }
            commits.add(index, std::move(staged));
        }
    };
    std::vector<std::thread> threads;
    // The calling thread takes share 0 itself, so a single hander starts no extra thread.
    for (std::size_t first = 1; first < handers; ++first) {
        threads.emplace_back(hand, first);
    }
    hand(0);
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Comes after the joins, so nothing is added once finishing begins.
    commits.finish();
    return reports;
}

TEST(CommitBatchesTest, EveryFileIsReportedOnceAfterItReplacedItsTargetOrFailed) {
    struct Case {
        const char* what;
        Committer committer;
        std::size_t count;
        std::size_t handers;
    };
    const Case cases[] = {
        {"one file", Committer::OwnThread, 1, 1},
        {"more than a batch from several threads", Committer::OwnThread, COMMIT_BATCH_FILES * 2 + 3,
         3},
        {"no committing thread", Committer::HandingThread, 25, 2},
    };
    for (const Case& c : cases) {
        TempDir game;
        // Only the files that will fail get old content, which must survive: with 25 files, these
        // are 9 and 19.
        for (std::size_t index = 9; index < c.count; index += 10) {
            game.write("data/" + std::to_string(index % 7) + "/f" + std::to_string(index) + ".bin",
                       "old");
        }
        const std::map<std::size_t, Report> reports =
            commitAll(game, c.committer, c.count, c.handers);
        ASSERT_EQ(reports.size(), c.count) << c.what;
        for (const auto& [index, report] : reports) {
            const std::string path =
                "data/" + std::to_string(index % 7) + "/f" + std::to_string(index) + ".bin";
            EXPECT_EQ(report.calls, 1) << c.what << ": " << path;
            EXPECT_EQ(report.target, game.wide() + L"/" + toWide(path)) << c.what;
            const bool flushable = index % 10 != 9;
            EXPECT_EQ(report.replaced, flushable) << c.what << ": " << path;
            EXPECT_EQ(game.read(path), flushable ? "new " + std::to_string(index) : "old")
                << c.what;
        }
        for (const std::string& name : game.tree()) {
            EXPECT_EQ(name.find(".tavrin-"), std::string::npos) << c.what << ": " << name;
        }
    }
}

}  // namespace
