/*
 * Checks TavrinLauncher.ini, whose first line is the installed version and whose further lines are
 * settings, along with the status and launcher backup around an Updater's start. Reading the
 * version also reports progress through the status object it is given. Writing replaces the
 * version and must leave the settings alone, because both share one file. The tests work on real
 * files in a temporary folder, so a missing or blocked file is a real one.
 */
#include "update/game_dir/installed_version.h"
#include "update/self_update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"
#include "update/updater.h"

namespace {

// Leading spaces are skipped and reading stops at the first character that is not a digit. Text
// without a number gives 0, and so does 99999999999, which is beyond the 32-bit maximum of
// 2147483647.
TEST(InstalledVersionTest, ReadsWhatTheFileBeginsWith) {
    TempDir dir;
    Updater updater(dir.wide());
    const std::pair<std::string, std::int32_t> cases[] = {
        {"3", 3}, {"  3\r\n", 3}, {"3 comments\nline", 3}, {"abc", 0}, {"", 0}, {"99999999999", 0},
    };
    for (const auto& [content, expected] : cases) {
        dir.write("TavrinLauncher.ini", content);
        EXPECT_EQ(readInstalledVersion(dir.wide(), updater.status), expected) << content;
        EXPECT_EQ(updater.status.state.load(), UpdateState::ReadingInstalledVersion);
        EXPECT_EQ(updater.status.statusText.get(), L"Determining installed version...");
    }
    // A missing file reads as version 0, the same as a file without a number.
    std::filesystem::remove(dir.path() / "TavrinLauncher.ini");
    EXPECT_EQ(readInstalledVersion(dir.wide(), updater.status), 0);
}

// No line end is added to a new file, and zero and negative numbers are written as they are.
TEST(InstalledVersionTest, WritesTheDigitsOnly) {
    TempDir dir;
    writeInstalledVersion(dir.wide(), 12);
    EXPECT_EQ(dir.read("TavrinLauncher.ini"), "12");
    writeInstalledVersion(dir.wide(), 0);
    EXPECT_EQ(dir.read("TavrinLauncher.ini"), "0");
    writeInstalledVersion(dir.wide(), -5);
    EXPECT_EQ(dir.read("TavrinLauncher.ini"), "-5");
}

// Only the text before the first line end is replaced. The line end keeps its form, LF or CR LF,
// an empty first line receives the number, and a file without a line end gets none.
TEST(InstalledVersionTest, WritingTheVersionKeepsTheSettingsBelowIt) {
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"3\nlimit_rate = 2M\n", "8\nlimit_rate = 2M\n"},
        {"3\r\nlimit_rate = 2M\r\n", "8\r\nlimit_rate = 2M\r\n"},
        {"\nlimit_rate = 2M", "8\nlimit_rate = 2M"},
        {"3", "8"},
        {"3\n", "8\n"},
    };
    for (const auto& each : cases) {
        TempDir dir;
        dir.write("TavrinLauncher.ini", each.before);
        writeInstalledVersion(dir.wide(), 8);
        EXPECT_EQ(dir.read("TavrinLauncher.ini"), each.after) << each.before;
        // The rewritten file must also read back as 8, with the settings still below the number.
        Updater updater(dir.wide());
        EXPECT_EQ(readInstalledVersion(dir.wide(), updater.status), 8) << each.before;
    }
}

// An absent key, an absent file and a malformed file all give an empty value. Spaces around "="
// are optional, and lines beginning with ";" are skipped.
TEST(InstalledVersionTest, ReadsSettingsBelowTheVersionOnly) {
    const struct {
        const char* content;
        const char* value;
    } cases[] = {
        {"3\nlimit_rate = 2M\n", "2M"},
        {"3\r\n; the player's own limit\r\nlimit_rate=512K\r\nother = x\r\n", "512K"},
        {"3\nother = x\n", ""},
        // The version line is never read as a setting.
        {"limit_rate = 2M\n", ""},
        {"3", ""},
        {"", ""},
        // A malformed line leaves every setting at its default.
        {"3\nlimit_rate = 2M\njust words\n", ""},
    };
    for (const auto& each : cases) {
        TempDir dir;
        dir.write("TavrinLauncher.ini", each.content);
        EXPECT_EQ(readSetting(dir.wide(), "limit_rate"), each.value) << each.content;
    }
    TempDir empty;
    EXPECT_EQ(readSetting(empty.wide(), "limit_rate"), "");
}

// A folder under the file's name makes the write fail. The call must return without throwing and
// leave the folder in place.
TEST(InstalledVersionTest, UnwritableFileIsSilent) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "TavrinLauncher.ini");
    writeInstalledVersion(dir.wide(), 7);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "TavrinLauncher.ini"));
}

// Constructing an Updater must not delete the backup, since removal is a separate call that may be
// repeated. The status starts with no bytes to fetch and no report waiting for an answer.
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
