// `tavrin-patch update` under a low bandwidth limit against nginx on loopback, over
// HTTP/2 and over HTTP/1.1: a stop (Ctrl+C or SIGTERM) ends the run within about a
// second whatever the limit holds back, and keeps the downloads for the next run; a
// second Ctrl+C ends it at once; many files sharing a low limit, more of them than
// connections, all arrive byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "tests/support/background_process.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_nginx.h"
#include "tools/tavrin_patch/update/update_command.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

const std::map<std::string, std::string> NO_DISPLAY = {{"DISPLAY", ""}};
const std::string STOPPED_LINE =
    "The update was stopped. What was downloaded is kept for the next run.";

// Bytes that do not compress, so that the compressed copies are as large as the files.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random() & 0xff);
    }
    return bytes;
}

// The downloads a stopped run kept in the game directory, with something in them.
std::size_t keptDownloads(const fs::path& game) {
    std::size_t kept = 0;
    for (const auto& entry : fs::recursive_directory_iterator(game)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".tavrin-download") && fs::file_size(entry.path()) > 0) {
            ++kept;
        }
    }
    return kept;
}

class LimitedUpdateTest : public ::testing::Test {
protected:
    // Publishes `count` files of `size` bytes and starts nginx over them; what the
    // system lacks for that, or an empty text.
    std::string serve(int count, std::size_t size) {
        for (int index = 0; index < count; ++index) {
            files.push_back("data/file " + std::to_string(index) + ".bin");
            source.write(files.back(), randomBytes(size, static_cast<unsigned>(index)));
        }
        const ChildResult published =
            runChild(builtProgram("tavrin-patch"),
                     {"publish", source.path().string(), server.path().string()}, NO_DISPLAY);
        EXPECT_EQ(published.exitCode, 0) << published.errors;
        nginx.emplace(server.path(), work.path());
        if (!nginx->missing().empty()) {
            return nginx->missing();
        }
        EXPECT_EQ(nginx->error(), "");
        return "";
    }

    std::string http1Origin() const {
        return "https://127.0.0.1:" + std::to_string(nginx->http1Port());
    }

    void expectAllArrived(const TempDir& game) const {
        for (const std::string& file : files) {
            EXPECT_TRUE(game.read(file) == source.read(file)) << file;
        }
    }

    std::vector<std::string> files;
    TempDir source;
    TempDir server;
    TempDir work;
    std::optional<TlsNginx> nginx;
};

// Starts an update of `game` limited to `rate` and waits until a download is on the
// disk, so that a stop meets streams held back by the limit.
std::unique_ptr<BackgroundProcess> startLimited(const TempDir& game, const std::string& origin,
                                                const std::string& rate) {
    auto run = std::make_unique<BackgroundProcess>(
        builtProgram("tavrin-patch"),
        std::vector<std::string>{"update", game.path().string(), "--server", origin, "--limit-rate",
                                 rate},
        NO_DISPLAY);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (run->started() && keptDownloads(game.path()) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    return run;
}

TEST_F(LimitedUpdateTest, AStopUnderALimitEndsSoonAndKeepsTheDownloads) {
    // Two and a half minutes of downloads at the limit: only the stop ends the run soon.
    if (const std::string missing = serve(40, 256 * 1024); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const struct {
        const char* name;
        bool (BackgroundProcess::*ask)();
    } stops[] = {{"Ctrl+C", &BackgroundProcess::interrupt},
                 {"SIGTERM", &BackgroundProcess::terminate}};
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.name);
        TempDir game;
        std::unique_ptr<BackgroundProcess> run = startLimited(game, nginx->origin(), "64K");
        ASSERT_TRUE(run && run->started());
        ASSERT_GT(keptDownloads(game.path()), 0u);
        // A second is the aim; the bound leaves room for sanitizers on a loaded machine.
        ASSERT_TRUE(((*run).*stop.ask)());
        EXPECT_EQ(run->waitForExit(5s), STOPPED_EXIT_STATUS);
        std::string lastLine;
        while (const std::optional<std::string> line = run->readLine(1s)) {
            lastLine = *line;
        }
        EXPECT_EQ(lastLine, STOPPED_LINE);
        EXPECT_GT(keptDownloads(game.path()), 0u);

        // The next run continues what was kept rather than starting it again.
        const std::size_t servedBefore = nginx->served().size();
        const ChildResult rerun =
            runChild(builtProgram("tavrin-patch"),
                     {"update", game.path().string(), "--server", nginx->origin()}, NO_DISPLAY);
        ASSERT_EQ(rerun.exitCode, 0) << rerun.output << rerun.errors;
        expectAllArrived(game);
        const std::vector<ServedRequest> served = nginx->served();
        std::size_t continued = 0;
        for (std::size_t index = servedBefore; index < served.size(); ++index) {
            continued += served[index].status == 206 ? 1 : 0;
        }
        EXPECT_GT(continued, 0u) << "no kept download was continued";
    }
}

// The platform's tests show a second request ending a slow stop at once
// (tests/platform/linux/stop_signal_test.cpp); here the tool takes two in a row.
TEST_F(LimitedUpdateTest, TwoCtrlCsInARowEndTheTool) {
    if (const std::string missing = serve(40, 256 * 1024); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    TempDir game;
    std::unique_ptr<BackgroundProcess> run = startLimited(game, nginx->origin(), "64K");
    ASSERT_TRUE(run && run->started());
    ASSERT_TRUE(run->interrupt());
    ASSERT_TRUE(run->interrupt());
    EXPECT_EQ(run->waitForExit(5s), STOPPED_EXIT_STATUS);
}

// Many files sharing a limit so low that every one of the streams an HTTP/2 run would
// start gets a sliver of it: the run keeps fewer going and none of them is given up.
TEST_F(LimitedUpdateTest, ManyFilesShareALowLimitOverHttp2) {
    if (const std::string missing = serve(20, 40 * 1024); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    TempDir game;
    const ChildResult updated = runChild(
        builtProgram("tavrin-patch"),
        {"update", game.path().string(), "--server", nginx->origin(), "--limit-rate", "16K"},
        NO_DISPLAY, {}, 300s);
    ASSERT_EQ(updated.exitCode, 0) << updated.output << updated.errors;
    expectAllArrived(game);
    for (const ServedRequest& request : nginx->served()) {
        const bool file = request.path.find("/files/") != std::string::npos;
        EXPECT_TRUE(!file || request.protocol == "HTTP/2.0") << request.path;
    }
}

// The same over HTTP/1.1, with more files than the run's connections.
TEST_F(LimitedUpdateTest, ManyFilesShareALowLimitOverHttp1) {
    if (const std::string missing = serve(16, 16 * 1024); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    TempDir game;
    const ChildResult updated =
        runChild(builtProgram("tavrin-patch"),
                 {"update", game.path().string(), "--server", http1Origin(), "--limit-rate", "16K"},
                 NO_DISPLAY, {}, 300s);
    ASSERT_EQ(updated.exitCode, 0) << updated.output << updated.errors;
    expectAllArrived(game);
    for (const ServedRequest& request : nginx->served()) {
        const bool file = request.path.find("/files/") != std::string::npos;
        EXPECT_TRUE(!file || request.protocol == "HTTP/1.1") << request.path;
    }
}

}  // namespace
