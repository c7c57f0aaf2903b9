// A real `tavrin-patch update` killed while it replaces large files: every game file
// must be either its old or its new content after each kill, and a rerun must finish
// the update and leave nothing of the killed runs behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/background_process.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tools/tavrin_patch/publish/publish.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

constexpr int FILE_COUNT = 3;
constexpr std::size_t FILE_SIZE = 6 * 1024 * 1024;

// Noise that differs per file and version, large enough that a kill can land inside
// its download or its unpacking.
std::string versionContent(int file, int version) {
    std::uint64_t state = 0x9E3779B97F4A7C15ULL * static_cast<std::uint64_t>(file * 10 + version);
    std::string content(FILE_SIZE, '\0');
    for (char& c : content) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        c = static_cast<char>(state >> 56);
    }
    return content;
}

std::string fileName(int file) {
    return "data/pack" + std::to_string(file) + ".bin";
}

class InterruptedUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int version : {1, 2}) {
            TempDir source;
            for (int file = 0; file < FILE_COUNT; ++file) {
                contents[version - 1][file] = versionContent(file, version);
                source.write(fileName(file), contents[version - 1][file]);
            }
            PublishOptions options;
            options.gameDir = source.path();
            options.serverRoot = server.path();
            options.version = version;
            ASSERT_TRUE(publish(options).ok());
            if (version == 1) {
                ASSERT_EQ(update().exitCode, 0);
            }
        }
    }

    std::vector<std::string> arguments() const {
        return {"update", game.path().string(), "--server", http.address()};
    }
    ChildResult update() { return runChild(builtProgram("tavrin-patch"), arguments(), NO_DISPLAY); }

    // Starts an update and kills it once `moment` holds, or once it has finished.
    void killWhen(const std::function<bool()>& moment) {
        BackgroundProcess run(builtProgram("tavrin-patch"), arguments(), NO_DISPLAY);
        ASSERT_TRUE(run.started());
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!moment() && game.read("TavrinLauncher.ini") != "2" &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100us);
        }
        run.stop();
    }

    bool exists(const std::string& relative) const { return fs::exists(game.path() / relative); }

    void expectEveryFileOldOrNew(const std::string& moment) {
        for (int file = 0; file < FILE_COUNT; ++file) {
            const std::string content = game.read(fileName(file));
            EXPECT_TRUE(content == contents[0][file] || content == contents[1][file])
                << fileName(file) << " after a kill at " << moment;
        }
    }

    const std::map<std::string, std::string> NO_DISPLAY = {{"DISPLAY", ""}};
    TempDir server;
    TempDir game;
    TestHttpServer http{server.path()};
    std::string contents[2][FILE_COUNT];
};

TEST_F(InterruptedUpdateTest, AKillAtAnyMomentLeavesOldOrNewFilesAndARerunFinishes) {
    // The second file's download stops halfway until the test lets it go on.
    const std::string held = "/patch/2/files/" + fileName(1) + ".gz";
    http.on(held, HttpBehaviour::held(server.read("patch/2/files/" + fileName(1) + ".gz"), 2000));

    const std::pair<const char*, std::function<bool()>> moments[] = {
        {"the start", [] { return true; }},
        {"the first unpacking", [&] { return exists(fileName(0) + ".tavrin-unpack"); }},
        {"the held download", [&] { return exists(fileName(1) + ".tavrin-download"); }},
        {"the last download", [&] { return exists(fileName(2) + ".tavrin-download"); }},
        {"the last unpacking", [&] { return exists(fileName(2) + ".tavrin-unpack"); }},
    };
    for (const auto& [name, moment] : moments) {
        killWhen(moment);
        expectEveryFileOldOrNew(name);
        if (std::string(name) == "the held download") {
            http.release(held);
        }
    }

    const ChildResult rerun = update();
    EXPECT_EQ(rerun.exitCode, 0) << rerun.errors;
    for (int file = 0; file < FILE_COUNT; ++file) {
        EXPECT_TRUE(game.read(fileName(file)) == contents[1][file]) << fileName(file);
    }
    const std::vector<std::string> tree = {"TavrinLauncher.ini", "data/",          "data/pack0.bin",
                                           "data/pack1.bin",     "data/pack2.bin", "unins.ini"};
    EXPECT_EQ(game.tree(), tree) << "no staging file or journal stays";
}

// A download the killed run had well begun goes on from where it stopped, with a
// range request, and the file is still verified whole.
TEST_F(InterruptedUpdateTest, ARerunContinuesTheKilledRunsDownload) {
    const std::string path = "/patch/2/files/" + fileName(1) + ".gz";
    const std::string body = server.read("patch/2/files/" + fileName(1) + ".gz");
    http.on(path, HttpBehaviour::stallMidBody(body, body.size() / 2));
    const fs::path partial = game.path() / (fileName(1) + ".tavrin-download");
    killWhen([&] {
        std::error_code error;
        return fs::file_size(partial, error) >= body.size() / 4 && !error;
    });
    http.forget(path);

    const ChildResult rerun = update();
    EXPECT_EQ(rerun.exitCode, 0) << rerun.errors;
    for (int file = 0; file < FILE_COUNT; ++file) {
        EXPECT_TRUE(game.read(fileName(file)) == contents[1][file]) << fileName(file);
    }
    // The other files may have been under way too, and be continued as well.
    const auto ranges = http.rangeRequests();
    const auto held = std::find_if(ranges.begin(), ranges.end(),
                                   [&](const auto& range) { return range.first == path; });
    ASSERT_NE(held, ranges.end());
    EXPECT_GE(held->second, body.size() / 4);
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(exists("TavrinLauncher.staging"));
}

}  // namespace
