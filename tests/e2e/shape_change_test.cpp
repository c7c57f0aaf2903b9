// A real `tavrin-patch update` to a version in which a file became a folder and a
// folder became a file. It installs; a kill at any moment leaves the old shape, the new
// one, or what a rerun settles into one of them; the rerun ends with exactly the new
// version; and files a player kept in a folder that became a file are named in the log.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "tests/support/background_process.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tools/tavrin_patch/publish/publish.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

constexpr std::size_t LARGE = 4 * 1024 * 1024;

// Noise that differs per seed, large enough that a kill can land inside its download.
std::string noise(int seed, std::size_t size) {
    std::uint64_t state = 0x9E3779B97F4A7C15ULL * static_cast<std::uint64_t>(seed + 1);
    std::string content(size, '\0');
    for (char& c : content) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        c = static_cast<char>(state >> 56);
    }
    return content;
}

// Version 1 has the file `data/x` and the folder `data/y`; version 2 the folder
// `data/x` and the file `data/y`.
const std::map<std::string, std::string>& versionFiles(int version) {
    static const std::map<std::string, std::string> first = {
        {"data/x", noise(1, 1000)},
        {"data/y/a.pak", noise(2, 2000)},
        {"data/y/deeper/b.pak", noise(3, 3000)},
        {"data/keep.pak", "unchanged"},
    };
    static const std::map<std::string, std::string> second = {
        {"data/x/a.pak", noise(4, LARGE)},
        {"data/x/b.pak", noise(5, 5000)},
        {"data/y", noise(6, LARGE)},
        {"data/keep.pak", "unchanged"},
    };
    return version == 1 ? first : second;
}

class ShapeChangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int version : {1, 2}) {
            TempDir source;
            for (const auto& [path, content] : versionFiles(version)) {
                source.write(path, content);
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
        return {"update", game.path().string(), "--server", http.address(), "--log", log.string()};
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
    // The content of the regular file at `relative`; empty for a folder or nothing.
    std::string contentOf(const std::string& relative) const {
        return fs::is_regular_file(game.path() / relative) ? game.read(relative) : "";
    }

    // Each game file holds its old content or its new one; the old `data/x` is at its
    // name or at the staging name it was moved aside to, until the new folder is whole.
    void expectOldOrNew(const std::string& moment) {
        for (int version : {1, 2}) {
            for (const auto& [path, content] : versionFiles(version)) {
                if (fs::is_regular_file(game.path() / path)) {
                    EXPECT_TRUE(isOneVersionOf(path, game.read(path)))
                        << path << " after a kill at " << moment;
                }
            }
        }
        const bool newFolderWhole =
            game.read("data/x/a.pak") == versionFiles(2).at("data/x/a.pak") &&
            game.read("data/x/b.pak") == versionFiles(2).at("data/x/b.pak");
        const std::string& oldX = versionFiles(1).at("data/x");
        EXPECT_TRUE(newFolderWhole || contentOf("data/x") == oldX ||
                    contentOf("data/x.tavrin-aside") == oldX)
            << "data/x after a kill at " << moment;
    }

    static bool isOneVersionOf(const std::string& path, const std::string& found) {
        for (int version : {1, 2}) {
            const auto& files = versionFiles(version);
            const auto listed = files.find(path);
            if (listed != files.end() && listed->second == found) {
                return true;
            }
        }
        return false;
    }

    // The game directory holds exactly version 2, the launcher's records and `kept`.
    void expectSecondVersion(const std::vector<std::string>& kept = {}) {
        std::vector<std::string> expected = {"TavrinLauncher.ini", "data/", "data/x/", "unins.ini"};
        expected.insert(expected.end(), kept.begin(), kept.end());
        for (const auto& [path, content] : versionFiles(2)) {
            expected.push_back(path);
            EXPECT_TRUE(game.read(path) == content) << path;
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(game.tree(), expected) << "no staging file, old shape or journal stays";
    }

    const std::map<std::string, std::string> NO_DISPLAY = {{"DISPLAY", ""}};
    TempDir server;
    TempDir game;
    TempDir logs;
    const fs::path log = logs.path() / "run.log";
    TestHttpServer http{server.path()};
};

TEST_F(ShapeChangeTest, AFileBecomesAFolderAndAFolderAFile) {
    game.write("data/y/mine.sav", "the player's own");
    const ChildResult run = update();
    EXPECT_EQ(run.exitCode, 0) << run.errors << run.output;
    expectSecondVersion({"data/y.kept/", "data/y.kept/mine.sav"});
    const std::string text = logs.read("run.log");
    for (const char* expected :
         {"moved data/x aside: this version needs a folder there",
          "moved data/y aside: this version needs a file there",
          "kept data/y/mine.sav as data/y.kept/mine.sav: its folder became a file in this "
          "version",
          "removed data/y/deeper/b.pak: its folder became a file in this version"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin\n" << text;
    }
    EXPECT_EQ(game.read("data/y.kept/mine.sav"), "the player's own")
        << "a file the launcher never installed stays the player's";
}

TEST_F(ShapeChangeTest, AKillAtAnyMomentLeavesAShapeTheRerunFinishes) {
    // The new folder's large file stops halfway until the test lets it go on.
    const std::string held = "/patch/2/files/data/x/a.pak.gz";
    http.on(held, HttpBehaviour::held(server.read("patch/2/files/data/x/a.pak.gz"), 2000));

    const std::pair<const char*, std::function<bool()>> moments[] = {
        {"the start", [] { return true; }},
        {"the file moved aside", [&] { return exists("data/x.tavrin-aside"); }},
        {"the held download", [&] { return exists("data/x/a.pak.tavrin-download"); }},
        {"the new file's unpacking", [&] { return exists("data/y.tavrin-unpack"); }},
        {"the folder moved aside", [&] { return exists("data/y.tavrin-aside"); }},
        {"the new file in place", [&] { return fs::is_regular_file(game.path() / "data/y"); }},
    };
    for (const auto& [name, moment] : moments) {
        killWhen(moment);
        expectOldOrNew(name);
        if (std::string(name) == "the held download") {
            // The folder stands with the unfinished download in it; the old file waits.
            EXPECT_EQ(contentOf("data/x.tavrin-aside"), versionFiles(1).at("data/x"));
            http.release(held);
        }
    }

    const ChildResult rerun = update();
    EXPECT_EQ(rerun.exitCode, 0) << rerun.errors;
    expectSecondVersion();
}

// A run that cannot make the new shape puts the old one back: the file moved aside for
// a folder whose file the server does not have, and the texts say which file failed.
TEST_F(ShapeChangeTest, ARunThatCannotMakeTheNewShapeLeavesTheOldOne) {
    http.on("/patch/2/files/data/x/a.pak.gz", HttpBehaviour::respond(404, "gone"));
    http.on("/patch/2/files/data/x/b.pak.gz", HttpBehaviour::respond(404, "gone"));
    const ChildResult failed = update();
    EXPECT_EQ(failed.exitCode, 11) << failed.errors;
    EXPECT_TRUE(game.read("data/x") == versionFiles(1).at("data/x"));
    EXPECT_FALSE(exists("data/x.tavrin-aside"));
    EXPECT_FALSE(exists("TavrinLauncher.staging"));
    EXPECT_EQ(logs.read("run.log").find("data/x/a.pak from") != std::string::npos, true);

    http.forget("/patch/2/files/data/x/a.pak.gz");
    http.forget("/patch/2/files/data/x/b.pak.gz");
    const ChildResult rerun = update();
    EXPECT_EQ(rerun.exitCode, 0) << rerun.errors;
    expectSecondVersion();
}

}  // namespace
