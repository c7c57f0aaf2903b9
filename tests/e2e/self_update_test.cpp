// The launcher replacing itself, with a real stand-in launcher process and a real
// new launcher that records how it was started.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tools/tavrin_patch/publish/publish.h"

namespace fs = std::filesystem;

namespace {

// With the suffix that makes a file a program on every system.
const std::string LAUNCHER_NAME = "TavrinGameLauncher.exe";

// Each test publishes the source folder and a launcher file into the server folder, runs the old
// launcher inside the game folder, then judges the outcome from the files left there and the
// process's output.
class SelfUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetEnvironment("DISPLAY");
        source.write("game.dat", "game data");
        fs::copy_file(builtProgram("test-programs/self_update_host"), launcher());
        fs::copy_file(builtProgram("test-programs/start_recorder"), newLauncherSource());
        // Taken before any run, since a successful update puts other bytes under this name.
        oldLauncherBytes = game.read(LAUNCHER_NAME);
    }

    fs::path launcher() const { return game.path() / LAUNCHER_NAME; }
    fs::path newLauncherSource() const { return extra.path() / "new-launcher"; }

    void publishWithLauncher(const fs::path& launcherFile) {
        PublishOptions options;
        options.gameDir = source.path();
        options.serverRoot = server.path();
        options.version = 1;
        options.launcherFile = launcherFile;
        options.launcherVersion = 102;
        ASSERT_TRUE(publish(options).ok());
    }

    ChildResult runLauncher() { return runChild(launcher(), {http->address()}); }

    // The new launcher runs detached; wait for its record.
    std::string startedWith() {
        // Waits at most 200 × 10 ms, about two seconds, so a launcher that never starts fails the
        // test instead of hanging it.
        for (int i = 0; i < 200 && !fs::exists(game.path() / "started.txt"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The file can exist before its text has been written, so give the writer a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return game.read("started.txt");
    }

    // A non-empty output shows that the old process lived through the update attempt; a successful
    // replacement prints nothing.
    void expectOldLauncherKeptAndRunGoesOn(const ChildResult& result) {
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.output, "final state 7\n");
        EXPECT_EQ(game.read(LAUNCHER_NAME), oldLauncherBytes);
        EXPECT_EQ(game.read("game.dat"), "game data");
        // No backup may remain, whether the swap never began or was undone.
        EXPECT_FALSE(fs::exists(game.path() / "old_launcher.bak"));
        EXPECT_FALSE(fs::exists(game.path() / "started.txt"));
    }

    TempDir source;
    TempDir extra;
    TempDir server;
    TempDir game;
    // Must stay below `server`: members are built in declaration order and destroyed in reverse,
    // so the folder exists for as long as it is served.
    std::unique_ptr<TestHttpServer> http = std::make_unique<TestHttpServer>(server.path());
    std::string oldLauncherBytes;
};

TEST_F(SelfUpdateTest, NewerLauncherReplacesTheRunningOneAndIsStarted) {
    publishWithLauncher(newLauncherSource());
    ChildResult result = runLauncher();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "");  // the process ended inside the self-update
    EXPECT_EQ(startedWith(), "-ignoreinstances\n");
    EXPECT_EQ(game.read(LAUNCHER_NAME), extra.read("new-launcher"));
    EXPECT_EQ(game.read("old_launcher.bak"), oldLauncherBytes);
    EXPECT_FALSE(fs::exists(game.path() / "latest_launcher.download"));
}

TEST_F(SelfUpdateTest, RejectedDigestsKeepTheOldLauncher) {
    publishWithLauncher(newLauncherSource());
    const std::string manifest = server.read("patch/latest.txt");
    // The key with its " = " is 20 characters long, so `at` is the first of the digest's 64 hex
    // digits.
    const std::size_t at = manifest.find("launcher_checksum = ") + 20;
    std::string upper = manifest;
    // The digest keeps its value and only its letter case changes, for example "3fa" to "3FA", so
    // this case shows that just the lowercase spelling is accepted.
    for (std::size_t i = at; i < at + 64; ++i) {
        upper[i] = static_cast<char>(std::toupper(upper[i]));
    }
    std::string missing = manifest;
    // The key stays in the manifest with nothing after it.
    missing.replace(at, 64, "");
    // Both rounds share one game folder, so the second also relies on the first having left the
    // old launcher in place.
    for (const std::string& text : {upper, missing}) {
        server.write("patch/latest.txt", text);
        expectOldLauncherKeptAndRunGoesOn(runLauncher());
        EXPECT_FALSE(fs::exists(game.path() / "latest_launcher.download"));
    }
}

TEST_F(SelfUpdateTest, MissingNewLauncherKeepsTheOldOne) {
    publishWithLauncher(newLauncherSource());
    // Removed only after publishing, so the manifest still announces a launcher that the server
    // can't deliver.
    fs::remove(server.path() / "patch/latest_launcher.exe");
    expectOldLauncherKeptAndRunGoesOn(runLauncher());
}

TEST_F(SelfUpdateTest, NewLauncherThatCannotStartIsRolledBack) {
    // Published like a real launcher, so its digest matches and the failure comes only when it is
    // started.
    extra.write("broken", "this is not a program");
    publishWithLauncher(extra.path() / "broken");
    // Here the unchanged bytes mean the old launcher was put back under its name.
    expectOldLauncherKeptAndRunGoesOn(runLauncher());
}

}  // namespace
