// Links planted at the names of staging files and records are never followed.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/durable_file.h"
#include "platform/file_lock.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(PlantedLinkTest, NoWriteGoesThroughALinkAtTheName) {
    TempDir game;
    TempDir outside;
    outside.write("victim", "precious");
    const fs::path victim = outside.path() / "victim";
    const fs::path name = game.path() / "f.tavrin-download";

    fs::create_symlink(victim, name);
    EXPECT_EQ(platform::openForAppending(name.wstring()), nullptr);

    std::FILE* fresh = platform::createFreshFile(name.wstring());
    ASSERT_NE(fresh, nullptr);
    std::fputs("staged", fresh);
    std::fclose(fresh);
    EXPECT_FALSE(fs::is_symlink(name));
    EXPECT_EQ(game.read("f.tavrin-download"), "staged");

    fs::create_symlink(victim, game.path() / "record.ini.tavrin-write");
    EXPECT_TRUE(platform::writeFileDurably((game.path() / "record.ini").wstring(), "7"));
    EXPECT_EQ(game.read("record.ini"), "7");

    fs::create_symlink(victim, game.path() / "game.lock");
    // The link goes, never followed, and the lock is taken on a file of its own.
    const platform::FileLock lock((game.path() / "game.lock").wstring());
    EXPECT_EQ(lock.state(), platform::LockState::Held);
    EXPECT_FALSE(fs::is_symlink(game.path() / "game.lock"));

    EXPECT_EQ(outside.read("victim"), "precious");
    EXPECT_EQ(outside.tree(), std::vector<std::string>{"victim"});
}

}  // namespace
