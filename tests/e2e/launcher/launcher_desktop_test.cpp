// The launcher's entry in the desktop's application menu: written by -install-shortcut
// by the XDG rules, valid for desktop-file-validate, removed by -uninstall.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/canvas.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const int ICON_SIZES[] = {16, 24, 32, 48, 64, 128, 256};

// A game directory (with a blank and a dollar sign in its path, which the entry must
// quote) holding a copy of the launcher, and a home of its own.
class LauncherDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(gameDir);
        fs::copy_file(builtProgram("TavrinGameLauncher"), launcher);
    }

    ChildResult run(const std::string& command, std::map<std::string, std::string> environment) {
        environment["HOME"] = (root.path() / "home").string();
        environment["DISPLAY"] = "";
        return runChild(launcher, {command}, environment, gameDir);
    }

    fs::path entryIn(const fs::path& dataHome) const {
        return dataHome / "applications/tavrin-launcher.desktop";
    }

    fs::path iconIn(const fs::path& dataHome, int size) const {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        return dataHome / "icons/hicolor" / folder / "apps/tavrin-launcher.png";
    }

    TempDir root;
    fs::path gameDir = root.path() / "My Game $1";
    fs::path launcher = gameDir / "TavrinGameLauncher";
};

TEST_F(LauncherDesktopTest, InstallWritesAValidEntryWithIconsAndUninstallRemovesThem) {
    const fs::path dataHome = root.path() / "data";
    ChildResult installed = run("-install-shortcut", {{"XDG_DATA_HOME", dataHome.string()}});
    EXPECT_EQ(installed.exitCode, 0);
    ASSERT_TRUE(fs::exists(entryIn(dataHome)));
    const std::string entry = root.read("data/applications/tavrin-launcher.desktop");
    EXPECT_NE(entry.find("\nExec=\"" + gameDir.string().substr(0, gameDir.string().size() - 2) +
                         "\\\\$1/TavrinGameLauncher\"\n"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("\nPath=" + gameDir.string() + "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=tavrin-launcher\n"), std::string::npos);
    EXPECT_NE(entry.find("\nName=Tavrin Launcher\n"), std::string::npos);
    EXPECT_NE(entry.find("\nStartupWMClass=TavrinLauncher{"), std::string::npos);
    ChildResult valid = runChild("/usr/bin/desktop-file-validate", {entryIn(dataHome).string()});
    EXPECT_EQ(valid.exitCode, 0) << valid.output << valid.errors;
    EXPECT_EQ(valid.output, "");
    for (int size : ICON_SIZES) {
        std::ifstream file(iconIn(dataHome, size), std::ios::binary);
        const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file),
                                               std::istreambuf_iterator<char>()};
        const platform::Bitmap icon = platform::decodePng(bytes);
        EXPECT_EQ(icon.width(), size);
        EXPECT_EQ(icon.height(), size);
        EXPECT_EQ(icon.pixel(size / 2, size / 2) >> 24, 0xFFu) << "an opaque picture";
    }

    // The entry of another copy of the launcher is not this one's to remove.
    TempDir other;
    fs::copy_file(launcher, other.path() / "TavrinGameLauncher");
    runChild(other.path() / "TavrinGameLauncher", {"-uninstall"},
             {{"XDG_DATA_HOME", dataHome.string()}, {"DISPLAY", ""}}, other.path());
    EXPECT_TRUE(fs::exists(entryIn(dataHome)));

    ChildResult removed = run("-uninstall", {{"XDG_DATA_HOME", dataHome.string()}});
    EXPECT_EQ(removed.exitCode, 0);
    EXPECT_FALSE(fs::exists(entryIn(dataHome)));
    for (int size : ICON_SIZES) {
        EXPECT_FALSE(fs::exists(iconIn(dataHome, size))) << size;
    }
    EXPECT_TRUE(fs::exists(launcher));
}

// Without XDG_DATA_HOME, or with a relative one (which the rules say to ignore), the
// entry goes under ~/.local/share.
TEST_F(LauncherDesktopTest, TheDataHomeDefaultsToLocalShareInTheHome) {
    const fs::path localShare = root.path() / "home/.local/share";
    for (const char* configured : {"", "relative/data"}) {
        ChildResult installed = run("-install-shortcut", {{"XDG_DATA_HOME", configured}});
        EXPECT_EQ(installed.exitCode, 0);
        EXPECT_TRUE(fs::exists(entryIn(localShare))) << configured;
        EXPECT_TRUE(fs::exists(iconIn(localShare, 48))) << configured;
        run("-uninstall", {{"XDG_DATA_HOME", configured}});
        EXPECT_FALSE(fs::exists(entryIn(localShare))) << configured;
    }
}

}  // namespace
