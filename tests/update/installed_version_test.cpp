/*
 * Checks how the installed version is kept in TavrinLauncher.ini and what state a new Updater
 * starts in. The updater reads the version from the folder it was constructed with and publishes
 * its progress in its own status, while writing is a free function that takes the folder. Each
 * test has its own temporary folder.
 */
#include "update/installed_version.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"
#include "update/updater.h"

namespace {

// Spaces before the number and text after it are ignored. No number, or one too large for 32 bits
// such as 99999999999, gives 0 and not an error.
TEST(InstalledVersionTest, ReadsWhatTheFileBeginsWith) {
    TempDir dir;
    Updater updater(dir.wide());
    const std::pair<std::string, std::int32_t> cases[] = {
        {"3", 3}, {"  3\r\n", 3}, {"3 comments\nline", 3}, {"abc", 0}, {"", 0}, {"99999999999", 0},
    };
    // One updater serves all rows, so each read must look at the file again and not keep an
    // earlier result.
    for (const auto& [content, expected] : cases) {
        dir.write("TavrinLauncher.ini", content);
        EXPECT_EQ(updater.readInstalledVersion(), expected) << content;
        EXPECT_EQ(updater.status.state.load(), UpdateState::ReadingInstalledVersion);
        EXPECT_EQ(updater.status.statusText.get(), L"Determining installed version...");
    }
    // Without the file the version is 0.
    std::filesystem::remove(dir.path() / "TavrinLauncher.ini");
    EXPECT_EQ(updater.readInstalledVersion(), 0);
}

// The file holds the bare number with no line end, and each write replaces the one before.
TEST(InstalledVersionTest, WritesTheDigitsOnly) {
    TempDir dir;
    writeInstalledVersion(dir.wide(), 12);
    EXPECT_EQ(dir.read("TavrinLauncher.ini"), "12");
    writeInstalledVersion(dir.wide(), 0);
    EXPECT_EQ(dir.read("TavrinLauncher.ini"), "0");
    writeInstalledVersion(dir.wide(), -5);
    EXPECT_EQ(dir.read("TavrinLauncher.ini"), "-5");
}

// The folder stands where the file should go, so the write fails; this must neither throw nor
// remove the folder.
TEST(InstalledVersionTest, UnwritableFileIsSilent) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "TavrinLauncher.ini");
    writeInstalledVersion(dir.wide(), 7);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "TavrinLauncher.ini"));
}

// The backup survives construction and goes on an explicit call, which may be made again when
// nothing is left.
TEST(UpdaterTest, ConstructionSetsInitialStatusAndKeepsTheLauncherBackup) {
    TempDir dir;
    dir.write("old_launcher.bak", "old");
    Updater updater(dir.wide());
    // The backup goes only once the new launcher has shown its window.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "old_launcher.bak"));
    removeLauncherBackup(dir.wide());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "old_launcher.bak"));
    removeLauncherBackup(dir.wide());  // nothing to remove: no error
    EXPECT_EQ(updater.status.state.load(), UpdateState::Initializing);
    EXPECT_EQ(updater.status.statusText.get(), L"Initializing...");
    EXPECT_EQ(updater.status.bytesTotal.load(), 0);
    EXPECT_FALSE(updater.status.reportPending.load());
}

}  // namespace
