/*
 * Downloads a listed file from a local HTTP server that can be told to fail, and checks which
 * failures lead to another try, where that try starts and what is left on disk. The fixture stores
 * a compressed copy on the server side and fills a list entry that matches it. A test then sets
 * the server's behaviour, runs downloadFiles and compares the problems reported with the requests
 * the server recorded. Several tests depend on real time, so their limits are kept to a second or
 * less.
 */
#include "update/download/archive_fetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/gzip_data.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "update/download/download.h"
#include "update/download/free_space.h"
#include "update/format/checksums.h"
#include "update/run_context.h"
#include "update/updater.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A size of -1 stands for no file at all. Only sizes strictly between 0 and the listed 1000 are
// continued; at exactly 1000 there is nothing left to ask for, just the check.
TEST(ArchiveFetchTest, APartialDownloadIsContinuedOnlyWhenItCanBeTheListedCopy) {
    struct Case {
        const char* name;
        std::int64_t partialBytes;
        ResumeStep step;
    };
    const Case cases[] = {
        {"no partial download", -1, ResumeStep::FetchWhole},
        {"an empty partial download", 0, ResumeStep::FetchWhole},
        {"one byte of it", 1, ResumeStep::Continue},
        {"all but one byte", 999, ResumeStep::Continue},
        {"all of it", 1000, ResumeStep::VerifyOnly},
        {"longer than the listed copy", 1001, ResumeStep::FetchWhole},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resumeStep(c.partialBytes, 1000), c.step) << c.name;
    }
}

// A file's tries over a real server: what each kind of failure does, counted at the
// server.
class ArchiveRetryTest : public ::testing::Test {
protected:
    // Waits of 1 to 4 ms keep the retries fast. Tests that change limits afterwards have to call
    // setLimits again before they download.
    void SetUp() override {
        HttpTransfer::initialise();
        limits.transfer.retryFirstWaitMs = 1;
        limits.transfer.retryLongestWaitMs = 4;
        updater.setLimits(limits);
        const fs::path copy = served.path() / "patch/5/files/data/pack.bin.gz";
        fs::create_directories(copy.parent_path());
        std::ofstream(copy, std::ios::binary) << gzipMember(content);
        entry.path = "data/pack.bin";
        entry.size = static_cast<std::int64_t>(content.size());
        // Size and checksum describe the unpacked content, while compressedSize and the digest
        // below describe the .gz copy that is transferred. Mixing them up would make every
        // download fail its check.
        entry.crc = crcHexOf(content);
        entry.compressedSize = static_cast<std::int64_t>(fs::file_size(copy));
        entry.sha256 = fileSha256Hex(copy.wstring());
        entry.needsUpdate = true;
    }

    DownloadResult download() {
        // Starts from the untouched entry each time, because downloadFiles writes its result, such
        // as errorText, into this list.
        entries = {entry};
        RunContext run = updater.beginRun();
        return downloadFiles(run.downloadRequest(server.address() + "/patch/5"), entries,
                             {0, 1, entry.compressedSize}, measureSpace(game.wide(), entries));
    }
    // Counts at the server, so a continued download adds one just like a fresh one.
    std::size_t tries() const {
        std::size_t count = 0;
        for (const std::string& path : server.requests()) {
            count += path == COPY ? 1 : 0;
        }
        return count;
    }
    std::string copyBytes() const { return served.read("patch/5/files/data/pack.bin.gz"); }

    // Static, so that the captureless lambdas in the case tables can use it.
    static constexpr const char* COPY = "/patch/5/files/data/pack.bin.gz";
    const std::string content = sampleContent(300000);
    // Members are built in this order: the server needs the path of served, and the updater that
    // of game, so both directories must come before them.
    TempDir served;
    TempDir game;
    TestHttpServer server{served.path()};
    Updater updater{game.wide()};
    RunLimits limits;
    ListEntry entry;
    std::vector<ListEntry> entries;
};

TEST_F(ArchiveRetryTest, AFileWhoseFirstTwoTriesAreCutOffCompletes) {
    struct Case {
        const char* name;
        HttpBehaviour behaviour;
    };
    const Case cases[] = {
        {"hang-ups", HttpBehaviour::hangUp()},
        {"bodies cut short", HttpBehaviour::closeMidBody(copyBytes(), 1000)},
        {"server errors", HttpBehaviour::respond(500, "oops")},
        {"too many requests", HttpBehaviour::respond(429, "later")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case starts with no recorded requests, so two failures and one
        // success give exactly 3.
        TestHttpServer fresh{served.path()};
        fresh.onFirst(COPY, 2, c.behaviour);
        entries = {entry};
        RunContext run = updater.beginRun();
        const DownloadResult result =
            downloadFiles(run.downloadRequest(fresh.address() + "/patch/5"), entries,
                          {0, 1, entry.compressedSize}, measureSpace(game.wide(), entries));
        EXPECT_EQ(result.problems, 0);
        // Compared inside EXPECT_TRUE so that a mismatch does not print both 300000-byte strings.
        EXPECT_TRUE(game.read("data/pack.bin") == content);
        EXPECT_EQ(game.tree(), (std::vector<std::string>{"data/", "data/pack.bin"}));
        EXPECT_EQ(fresh.requests().size(), 3u);
        // All cases share one updater, so this also shows that a run does not add to the count of
        // the run before, nor count the bytes of a cut try twice.
        EXPECT_EQ(updater.status.bytesDone.load(), entry.compressedSize) << "counted once";
        // Without this the next case would find the finished file already in place.
        fs::remove_all(game.path() / "data");
    }
}

// The next try asks only for the rest of what reached the disk.
TEST_F(ArchiveRetryTest, ATryContinuesFromTheBytesThatArrived) {
    limits.transfer.stallLimitMs = 500;
    limits.transfer.bodyHoldMs = 0;
    updater.setLimits(limits);
    server.onFirst(COPY, 1, HttpBehaviour::stallMidBody(copyBytes(), 5000));

    EXPECT_EQ(download().problems, 0);
    EXPECT_TRUE(game.read("data/pack.bin") == content);
    // The first request asked for the whole copy; only the second carries a range, and it begins
    // at byte 5000, right after the bytes that arrived.
    ASSERT_EQ(server.rangeRequests().size(), 1u);
    EXPECT_EQ(server.rangeRequests()[0].second, 5000u);
    EXPECT_EQ(tries(), 2u);
}

// The budget counts the waits, not the time the file was arriving: a download cut
// after longer than the whole budget is still continued where it stopped.
TEST_F(ArchiveRetryTest, ADownloadCutAfterLongerThanTheBudgetIsContinued) {
    limits.transfer.stallLimitMs = 600;
    limits.transfer.bodyHoldMs = 0;
    limits.transfer.retryBudgetMs = 200;
    updater.setLimits(limits);
    server.onFirst(COPY, 1, HttpBehaviour::stallMidBody(copyBytes(), 7000));

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(download().problems, 0);
    // The stall limit of 600 ms alone is three times the budget of 200 ms. If transfer time
    // counted, no second try would be left.
    EXPECT_GT(Clock::now() - start, 600ms) << "the first try outlasted the budget";
    EXPECT_TRUE(game.read("data/pack.bin") == content);
    ASSERT_EQ(server.rangeRequests().size(), 1u);
    EXPECT_EQ(server.rangeRequests()[0].second, 7000u);
}

TEST_F(ArchiveRetryTest, ARetryAfterIsWaitedAtLeast) {
    HttpBehaviour busy = HttpBehaviour::respond(503, "busy");
    busy.headers = "Retry-After: 1\r\n";
    server.onFirst(COPY, 1, busy);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(download().problems, 0);
    // The fixture's own waits are at most 4 ms, so a full second can only come from the header.
    EXPECT_GE(Clock::now() - start, 1s);
    EXPECT_EQ(tries(), 2u);
}

// Failures another try cannot cure keep today's outcome after one try; transient ones
// keep it once the tries run out.
TEST_F(ArchiveRetryTest, FailuresThatAreNotTransientAreTriedOnce) {
    struct Case {
        const char* name;
        std::function<void(TestHttpServer&, ListEntry&)> spoil;
        std::size_t tries;
        const wchar_t* errorText;
    };
    const Case cases[] = {
        {"not found",
         [](TestHttpServer& s, ListEntry&) { s.on(COPY, HttpBehaviour::respond(404, "<html/>")); },
         1, L"downloading unsuccessful"},
        {"forbidden",
         [](TestHttpServer& s, ListEntry&) { s.on(COPY, HttpBehaviour::respond(403, "<html/>")); },
         1, L"downloading unsuccessful"},
        {"gone",
         [](TestHttpServer& s, ListEntry&) { s.on(COPY, HttpBehaviour::respond(410, "<html/>")); },
         1, L"downloading unsuccessful"},
        {"another digest after a whole fresh try",
         [](TestHttpServer&, ListEntry& e) { e.sha256 = std::string(64, '0'); }, 1,
         L"verification failed"},
        {"always unavailable",
         [](TestHttpServer& s, ListEntry&) { s.on(COPY, HttpBehaviour::respond(503, "busy")); },
         static_cast<std::size_t>(MAX_TRIES), L"downloading unsuccessful"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer fresh{served.path()};
        // The case spoils a copy, which leaves the fixture's entry intact for the cases after it.
        ListEntry spoiled = entry;
        c.spoil(fresh, spoiled);
        entries = {spoiled};
        RunContext run = updater.beginRun();
        const DownloadResult result =
            downloadFiles(run.downloadRequest(fresh.address() + "/patch/5"), entries,
                          {0, 1, entry.compressedSize}, measureSpace(game.wide(), entries));
        EXPECT_EQ(result.problems, 1);
        // Read from entries and not from spoiled, since the download reports into the list it was
        // given.
        EXPECT_EQ(entries[0].errorText, c.errorText);
        EXPECT_EQ(fresh.requests().size(), c.tries);
        // A failed file leaves nothing behind: no partial download, and not even the data
        // directory.
        EXPECT_EQ(game.tree(), std::vector<std::string>{});
    }
}

}  // namespace
