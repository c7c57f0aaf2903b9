/*
 * Runs the uninstaller on a temporary game directory and checks which files are gone and which
 * remain. The fixture writes the launcher's own files; a test then adds game files and usually
 * unins.ini, the record that lists one relative path per line. The uninstaller works from that
 * record, so files it does not list have to survive, apart from the launcher's own files and the
 * .gz copies of listed ones. A lock file in the same directory keeps it from running beside an
 * update.
 */
#include "uninstall/uninstall.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_lock.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The two directories need a common parent, because the test of paths leading outside builds a
// "../" path from the game directory to the other one.
class UninstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        game.write("TavrinLauncher.ini", "5");
        game.write("TavrinLauncher.signed", "5");
        game.write("TavrinGameLauncher", "launcher");
        game.write("lang.cfg", "ru");
    }
    bool exists(const std::string& relative) const { return fs::exists(game.path() / relative); }

    TempDir outside;
    TempDir game;
};

TEST_F(UninstallTest, RemovesRecordedFilesCopiesAndEmptiedDirectories) {
    // The record mixes both kinds of slash and names a.dat twice, so the second mention meets a
    // file that is already deleted. The .gz copies are not listed, and f/g.dat has none, which
    // must not stop the run.
    game.write("unins.ini", "a.dat\r\nd\\e\\b.dat\r\nf/g.dat\r\na.dat\r\n");
    for (const char* name : {"a.dat", "a.dat.gz", "d/e/b.dat", "d/e/b.dat.gz", "f/g.dat",
                             "TavrinLauncher.log", "TavrinLauncher.log.1"}) {
        game.write(name, "x");
    }
    runUninstall(game.wide());
    for (const char* gone :
         {"a.dat", "a.dat.gz", "d/e/b.dat", "d/e/b.dat.gz", "d", "f", "TavrinLauncher.ini",
          "TavrinLauncher.signed", "unins.ini", "TavrinLauncher.log", "TavrinLauncher.log.1"}) {
        EXPECT_FALSE(exists(gone)) << gone;
    }
    // Neither file is in the record, so both stay, and with them the game directory itself.
    EXPECT_TRUE(exists("TavrinGameLauncher"));
    EXPECT_TRUE(exists("lang.cfg"));
    EXPECT_TRUE(fs::is_directory(game.path()));
}

TEST_F(UninstallTest, DirectoriesWithUnlistedFilesStay) {
    game.write("unins.ini", "d\\e\\b.dat\r\n");
    game.write("d/e/b.dat", "x");
    game.write("d/e/saved.dat", "mine");
    runUninstall(game.wide());
    EXPECT_FALSE(exists("d/e/b.dat"));
    // The unlisted file keeps d/e from being empty, so the directory stays, yet the settings file
    // and the record are still removed.
    EXPECT_EQ(game.read("d/e/saved.dat"), "mine");
    EXPECT_FALSE(exists("TavrinLauncher.ini"));
    EXPECT_FALSE(exists("unins.ini"));
}

TEST_F(UninstallTest, WithoutARecordOnlyTheSettingsFileGoes) {
    game.write("x.dat", "x");
    runUninstall(game.wide());
    EXPECT_FALSE(exists("TavrinLauncher.ini"));
    EXPECT_TRUE(exists("x.dat"));
    EXPECT_TRUE(exists("TavrinGameLauncher"));
}

TEST_F(UninstallTest, NothingGoesWhileAnUpdateRunHoldsTheDirectory) {
    game.write("unins.ini", "a.dat\r\n");
    game.write("a.dat", "x");
    {
        // The lock lives only as long as this block. Its release at the closing brace is what lets
        // the second uninstall succeed.
        const platform::FileLock run((game.path() / "TavrinLauncher.lock").wstring());
        ASSERT_EQ(run.state(), platform::LockState::Held);
        EXPECT_EQ(runUninstall(game.wide()), UninstallOutcome::DirectoryBusy);
        for (const char* kept : {"a.dat", "unins.ini", "TavrinLauncher.ini"}) {
            EXPECT_TRUE(exists(kept)) << kept;
        }
    }
    EXPECT_EQ(runUninstall(game.wide()), UninstallOutcome::Removed);
    // The lock file must go as well, although the uninstaller works under that very name.
    for (const char* gone : {"a.dat", "unins.ini", "TavrinLauncher.ini", "TavrinLauncher.lock"}) {
        EXPECT_FALSE(exists(gone)) << gone;
    }
}

TEST_F(UninstallTest, HostileLinesNeverReachOutsideTheGameDirectory) {
    outside.write("victim.dat", "keep");
    outside.write("dir/victim.dat", "keep");
    const std::string victim = (outside.path() / "victim.dat").string();
    const std::string relativeVictim =
        (fs::path("..") / outside.path().filename() / "victim.dat").string();
    // The directory sub has to exist so that "sub/../../" can really be walked up and out of the
    // game directory. The valid line comes last in the record: its removal shows that refused
    // lines are skipped and do not end the run.
    game.write("sub/x.dat", "x");
    game.write("unins.ini", victim + "\r\n" + relativeVictim + "\r\nsub/../../" +
                                outside.path().filename().string() + "/dir/victim.dat\r\n" +
                                "C:\\victim.dat\r\n\\\\host\\share\\victim.dat\r\n/" +
                                outside.path().string() + "/victim.dat\r\nsub/x.dat\r\n");
    runUninstall(game.wide());
    EXPECT_EQ(outside.read("victim.dat"), "keep");
    EXPECT_EQ(outside.read("dir/victim.dat"), "keep");
    EXPECT_FALSE(exists("sub"));
    EXPECT_FALSE(exists("unins.ini"));
}

}  // namespace
