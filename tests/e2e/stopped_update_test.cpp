// A real `tavrin-patch update` asked to stop with Ctrl+C while it downloads a large,
// slowly sent file: it ends soon with its own exit status and last line, keeps the
// download for the next run and leaves nothing else staged; the next run continues it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/background_process.h"
#include "tests/support/child_process.h"
#include "tests/support/gzip_data.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tools/tavrin_patch/publish/publish.h"
#include "tools/tavrin_patch/update/update_command.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

const std::map<std::string, std::string> NO_DISPLAY = {{"DISPLAY", ""}};

class StoppedUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        TempDir source;
        source.write("data/big.bin", content);
        source.write("readme.txt", "hello");
        PublishOptions options;
        options.gameDir = source.path();
        options.serverRoot = server.path();
        options.version = 1;
        ASSERT_TRUE(publish(options).ok());
    }

    std::vector<std::string> arguments() const {
        return {"update", game.path().string(), "--server", http.address()};
    }

    const std::string content = sampleContent(2 * 1024 * 1024);
    TempDir server;
    TempDir game;
    TestHttpServer http{server.path()};
};

TEST_F(StoppedUpdateTest, CtrlCKeepsTheDownloadForTheNextRunAndLeavesNoLitter) {
    const std::string path = "/patch/1/files/data/big.bin.gz";
    const std::string body = server.read("patch/1/files/data/big.bin.gz");
    // About ten seconds for the whole copy: a stop must not wait for it.
    http.on(path, HttpBehaviour::drip(body, body.size() / 500, 20ms));
    const fs::path partial = game.path() / "data/big.bin.tavrin-download";

    BackgroundProcess run(builtProgram("tavrin-patch"), arguments(), NO_DISPLAY);
    ASSERT_TRUE(run.started());
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::error_code error;
    while ((fs::file_size(partial, error) == 0 || error) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(fs::file_size(partial), 0u);
    if (!run.interrupt()) {
        GTEST_SKIP() << "this system cannot send Ctrl+C to one program";
    }
    // A second is the aim; the bound leaves room for sanitizers on a loaded machine.
    EXPECT_EQ(run.waitForExit(15s), STOPPED_EXIT_STATUS);
    std::string lastLine;
    while (const std::optional<std::string> line = run.readLine(1s)) {
        lastLine = *line;
    }
    EXPECT_EQ(lastLine, "The update was stopped. What was downloaded is kept for the next run.");

    const std::uintmax_t kept = fs::file_size(partial);
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, body.size());
    for (const auto& entry : fs::recursive_directory_iterator(game.path())) {
        const std::string name = entry.path().filename().string();
        const bool staged = name.find(".tavrin-") != std::string::npos;
        EXPECT_TRUE(!staged || entry.path() == partial) << "litter: " << entry.path();
    }
    EXPECT_FALSE(fs::exists(game.path() / "TavrinLauncher.lock"));
    EXPECT_FALSE(fs::exists(game.path() / "data/big.bin"));

    http.forget(path);
    const ChildResult rerun = runChild(builtProgram("tavrin-patch"), arguments(), NO_DISPLAY);
    EXPECT_EQ(rerun.exitCode, 0) << rerun.errors;
    EXPECT_TRUE(game.read("data/big.bin") == content);
    EXPECT_EQ(game.read("readme.txt"), "hello");
    const auto ranges = http.rangeRequests();
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].first, path);
    EXPECT_EQ(ranges[0].second, kept);
    EXPECT_FALSE(fs::exists(partial));
}

}  // namespace
