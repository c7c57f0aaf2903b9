#include "update/status/run_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tests/support/unopenable_file.h"
#include "update/updater.h"

namespace {

TEST(RunLogTest, AddressesLoseTheirCredentialsQueriesAndFragments) {
    struct Case {
        const char* address;
        const char* logged;
    };
    const Case cases[] = {
        {"http://user:secret@updates.example.org/patch", "http://updates.example.org/patch"},
        {"user:secret@127.0.0.1:8080/patch", "127.0.0.1:8080/patch"},
        {"https://token@host/patch/latest.txt", "https://host/patch/latest.txt"},
        {"https://host/patch/1/files/a.gz?sig=abc&exp=1", "https://host/patch/1/files/a.gz"},
        {"http://host/news.txt#top", "http://host/news.txt"},
        {"host:8080/patch/files/mail@home.txt", "host:8080/patch/files/mail@home.txt"},
        {"updates.example.org", "updates.example.org"},
        {"https://user:pa?ss@host/patch/latest.txt", "https://host/patch/latest.txt"},
        {"user:pa#ss@host:81/patch", "host:81/patch"},
        {"https://host?token=abc", "https://host"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunLog::withoutSecrets(c.address), c.logged) << c.address;
    }
}

TEST(RunLogTest, TimesAreUtcToTheMillisecond) {
    EXPECT_EQ(logTime(0), "1970-01-01 00:00:00.000Z");
    EXPECT_EQ(logTime(784111777123), "1994-11-06 08:49:37.123Z");
    EXPECT_EQ(logTime(951782400000), "2000-02-29 00:00:00.000Z");
}

TEST(RunLogTest, EventsAreLinesWithTheirTimeAndAnUnopenedLogWritesNothing) {
    TempDir dir;
    RunLog unopened;
    unopened.note("nowhere");
    EXPECT_EQ(dir.tree(), std::vector<std::string>{});

    RunLog log;
    log.open((dir.path() / "run.log").wstring());
    log.note("first");
    log.note("a text\nof two lines\tand a tab");
    const std::string text = dir.read("run.log");
    const std::size_t firstEnd = text.find('\n');
    ASSERT_NE(firstEnd, std::string::npos);
    EXPECT_EQ(text.substr(24, firstEnd - 24), " first");
    EXPECT_EQ(text.substr(firstEnd + 1 + 24), " a text | of two lines and a tab\n");

    // A log opened again appends.
    RunLog later;
    later.open((dir.path() / "run.log").wstring());
    later.note("second run");
    EXPECT_EQ(dir.read("run.log").find(text), 0u);
}

TEST(RunLogTest, ALogPastItsSizeStartsAnewAndKeepsOneOlder) {
    TempDir dir;
    const std::wstring path = (dir.path() / "run.log").wstring();
    RunLog log;
    log.open(path);
    const std::string event(1000, 'e');
    const std::int64_t perFile = RUN_LOG_ROTATE_BYTES / 1025;
    for (std::int64_t index = 0; index < 2 * perFile + 10; ++index) {
        log.note(event);
    }
    EXPECT_EQ(dir.tree(), (std::vector<std::string>{"run.log", "run.log.1"}));
    EXPECT_LE(std::filesystem::file_size(dir.path() / "run.log.1"),
              static_cast<std::uintmax_t>(RUN_LOG_ROTATE_BYTES));
    EXPECT_LT(std::filesystem::file_size(dir.path() / "run.log"), 20u * 1025);

    // A log reopened past its size rotates at its next event.
    dir.write("other.log", std::string(RUN_LOG_ROTATE_BYTES, 'o'));
    RunLog reopened;
    reopened.open((dir.path() / "other.log").wstring());
    reopened.note("new");
    EXPECT_EQ(dir.read("other.log.1"), std::string(RUN_LOG_ROTATE_BYTES, 'o'));
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "other.log"), 29u);
}

// The table of servers a run notes, and every address noted after it: no user name or
// password of any configured server shows, whatever characters the password holds.
TEST(RunLogTest, NoCredentialOfAnyConfiguredServerIsWritten) {
    using namespace std::chrono_literals;
    HttpTransfer::initialise();
    TempDir served;
    TempDir game;
    TestHttpServer server(served.path());
    const std::vector<std::string> passwords = {"s3cr/et", "qu?ery", "fr#agment", "pl@in"};
    const std::string setting = "alice:" + passwords[0] + "@" + server.address() +
                                ", http://bob:" + passwords[1] + "@127.0.0.1:1 " +
                                "carol:" + passwords[2] + "@" + server.address() + "/mirror" +
                                ",https://dave:" + passwords[3] + "@127.0.0.1:1/x";
    Updater updater(game.wide());
    RunLimits limits;
    limits.transfer.retryFirstWaitMs = 1;
    limits.transfer.retryLongestWaitMs = 2;
    updater.setLimits(limits);
    updater.status.runLog.open(runLogPath(game.wide()));
    updater.runUpdate(setting, SelfUpdate::Skipped);

    const std::string text = game.read("TavrinLauncher.log");
    EXPECT_NE(text.find("run started"), std::string::npos);
    EXPECT_NE(text.find(server.address()), std::string::npos) << text;
    for (const std::string& secret : passwords) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << "\n" << text;
    }
    for (const char* user : {"alice", "bob", "carol", "dave"}) {
        EXPECT_EQ(text.find(user), std::string::npos) << user << "\n" << text;
    }
}

TEST(RunLogTest, SomethingOtherThanAPlainLogAtItsNameIsLeftAloneAndNeverBlocks) {
    struct Case {
        const char* name;
        UnopenableFile (*plant)(const std::filesystem::path& at);
    };
    const Case cases[] = {
        {"a pipe nobody reads", createUnreadPipe},
        {"an entry nobody can open", createUnopenableFile},
        {"a folder",
         [](const std::filesystem::path& at) {
             std::filesystem::create_directory(at);
             return UnopenableFile{};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::filesystem::path at = dir.path() / "run.log";
        const UnopenableFile held = c.plant(at);
        const std::filesystem::file_type planted = std::filesystem::symlink_status(at).type();
        auto noted = std::async(std::launch::async, [&] {
            RunLog log;
            log.open(at.wstring());
            log.note("an event");
        });
        ASSERT_EQ(noted.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(std::filesystem::symlink_status(at).type(), planted);
    }
}

TEST(RunLogTest, ALogHeldFromRotationGrowsPastItsSize) {
    TempDir dir;
    dir.write("run.log", std::string(RUN_LOG_ROTATE_BYTES, 'o'));
    RunLog log;
    log.open((dir.path() / "run.log").wstring());
    log.setRotation(LogRotation::Held);
    log.note("from a second process");
    EXPECT_EQ(dir.tree(), std::vector<std::string>{"run.log"});
    log.setRotation(LogRotation::Allowed);
    log.note("from the run that holds the directory");
    EXPECT_EQ(dir.tree(), (std::vector<std::string>{"run.log", "run.log.1"}));
}

TEST(RunLogTest, EventsFromManyThreadsStayWholeLines) {
    TempDir dir;
    RunLog log;
    log.open((dir.path() / "run.log").wstring());
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&log, thread] {
            for (int index = 0; index < 50; ++index) {
                log.note("thread " + std::to_string(thread) + std::string(100, 'x'));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const std::string text = dir.read("run.log");
    std::size_t lines = 0;
    for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        const std::string line = text.substr(at, text.find('\n', at) - at);
        EXPECT_EQ(line.size(), 24u + 1 + 8 + 100) << line;
        ++lines;
    }
    EXPECT_EQ(lines, 200u);
}

}  // namespace
