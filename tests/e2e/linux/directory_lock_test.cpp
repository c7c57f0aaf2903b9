// A real `tavrin-patch update` whose game directory lock cannot be taken as usual: a
// link planted at the lock's name is removed, never followed, and the run holds a lock
// of its own; where the file system refuses locks (a network share without them), the
// run still updates the game and its log says that nothing kept a second run out.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tools/tavrin_patch/publish/publish.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* UNLOCKED_LINE = "game directory not locked: ";

TEST(DirectoryLockTest, ARunThatCannotLockAsUsualStillUpdatesAndSaysWhatItHeld) {
    struct Case {
        const char* what;
        std::function<void(TempDir& game, TempDir& outside)> prepare;
        std::map<std::string, std::string> environment;
        bool unlocked;  // whether the log says the run went on without a lock
    };
    const std::map<std::string, std::string> noLocks = {
        {"LD_PRELOAD", builtProgram("test-programs/libfs_call_recorder.so")},
        {"TAVRIN_FS_REFUSED_LOCK", "1"},
        {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    const Case cases[] = {
        {"a link planted at the lock's name",
         [](TempDir& game, TempDir& outside) {
             outside.write("target", "not the launcher's");
             fs::create_symlink(outside.path() / "target", game.path() / "TavrinLauncher.lock");
         },
         {},
         false},
        {"a file system without locks", [](TempDir&, TempDir&) {}, noLocks, true},
    };
    TempDir source;
    source.write("data/file.pak", "the game");
    TempDir server;
    PublishOptions options;
    options.gameDir = source.path();
    options.serverRoot = server.path();
    options.version = 1;
    ASSERT_TRUE(publish(options).ok());
    TestHttpServer http(server.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir game;
        TempDir outside;
        c.prepare(game, outside);
        std::map<std::string, std::string> environment = c.environment;
        environment["DISPLAY"] = "";
        const fs::path log = outside.path() / "run.log";
        const ChildResult run = runChild(
            builtProgram("tavrin-patch"),
            {"update", game.path().string(), "--server", http.address(), "--log", log.string()},
            environment);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(game.read("data/file.pak"), "the game");
        const std::vector<std::string> tree = {"TavrinLauncher.ini", "data/", "data/file.pak",
                                               "unins.ini"};
        EXPECT_EQ(game.tree(), tree);
        const std::string text = outside.read("run.log");
        EXPECT_EQ(text.find(UNLOCKED_LINE) != std::string::npos, c.unlocked) << text;
        if (fs::exists(outside.path() / "target")) {
            EXPECT_EQ(outside.read("target"), "not the launcher's");
        }
    }
}

}  // namespace
