// Closing the launcher window while a run downloads: the run stops, its download is
// kept, nothing else stays staged, and the next start continues the download.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/e2e/launcher/launcher_session.h"
#include "tests/support/gzip_data.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// A launcher downloads from a local server that drips one file slowly enough for its window to be
// closed midway. The test notes how much of the file is on disk once the process has ended, then
// checks the game directory and the log for what the stop left. A second launcher runs after the
// slow behaviour is forgotten, and its range request must begin at exactly the noted size.
class LauncherCloseTest : public LauncherTest {};

// True once `holds` does, checked until `limit` has passed.
bool waitFor(const std::function<bool()>& holds, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so even a zero limit gets one check, and a
    // condition that comes true during the last sleep still counts.
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST_F(LauncherCloseTest, ClosingTheWindowMidDownloadKeepsItForTheNextStart) {
    REQUIRE_DISPLAY();
    const std::string content = sampleContent(2 * 1024 * 1024);
    source.write("data/big.bin", content);
    publishGame(3);
    const std::string path = "/patch/3/files/data/big.bin.gz";
    const std::string body = serverRoot.read("patch/3/files/data/big.bin.gz");
    // About ten seconds for the whole copy: closing must not wait for it.
    server->on(path, HttpBehaviour::drip(body, body.size() / 500, 20ms));
    const fs::path partial = game.path() / "data/big.bin.tavrin-download";

    std::unique_ptr<LauncherProcess> first = startLauncher();
    const std::string window = waitForWindow(*first);
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(waitFor(
        [&] {
            std::error_code error;
            // On failure file_size returns the largest uintmax_t, which is greater than 0, so a
            // file that does not exist yet would pass without the error check.
            return fs::file_size(partial, error) > 0 && !error;
        },
        60s));
    click(window, painter().layout().closeButton);
    EXPECT_EQ(first->exitCode(15s), 0);

    const std::uintmax_t kept = fs::file_size(partial);
    EXPECT_GT(kept, 0u);
    for (const std::string& entry : entriesUnder(game.path())) {
        const bool staged = entry.find(".tavrin-") != std::string::npos;
        EXPECT_TRUE(!staged || entry == "data/big.bin.tavrin-download") << "litter: " << entry;
    }
    const std::string log = game.read("TavrinLauncher.log");
    EXPECT_NE(log.find(" stop requested: the window was closed\n"), std::string::npos) << log;
    // The search for the stop line starts here, so it must follow the file's own line in the log.
    const std::size_t stopped = log.find(" file data/big.bin from ");
    ASSERT_NE(stopped, std::string::npos) << log;
    EXPECT_NE(log.find("/patch/3: stopped, ", stopped), std::string::npos) << log;

    server->forget(path);
    std::unique_ptr<LauncherProcess> second = startLauncher();
    EXPECT_TRUE(waitFor([&] { return game.read("data/big.bin") == content; }, 60s));
    const auto ranges = server->rangeRequests();
    // Requests of both runs are counted, so one entry also means the first run sent no range.
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].first, path);
    EXPECT_EQ(ranges[0].second, kept);
}

}  // namespace
