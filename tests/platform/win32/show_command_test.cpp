// What the shell is told when it opens a file or link, and a missing folder on a
// program's path told apart from a missing program.
#include <gtest/gtest.h>

#include "platform/process.h"
#include "tests/support/child_process.h"
#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t PATH_NOT_FOUND = 3;  // ERROR_PATH_NOT_FOUND

struct ShowCase {
    platform::ShowCommand show;
    std::string recorded;  // the show command the program was started with
};

TEST(WindowsShowCommandTest, OpenedProgramsGetTheAskedShowCommand) {
    const ShowCase cases[] = {
        {platform::ShowCommand::Normal, "5"},    // SW_SHOW, as news links are opened
        {platform::ShowCommand::Default, "10"},  // SW_SHOWDEFAULT
    };
    for (const ShowCase& c : cases) {
        TempDir dir;
        setEnvironment("TAVRIN_TEST_RECORD", (dir.path() / "record").string());
        const bool opened = platform::openWithDefaultAction(
            fs::absolute(builtProgram("test-programs/show_recorder")).wstring(), L"", c.show);
        unsetEnvironment("TAVRIN_TEST_RECORD");
        ASSERT_TRUE(opened);
        ASSERT_TRUE(waitUntil([&] { return !dir.read("record").empty(); }));
        EXPECT_EQ(dir.read("record"), c.recorded + "\n");
    }
}

TEST(WindowsShowCommandTest, AMissingFolderIsPathNotFoundNotAMissingFile) {
    TempDir dir;
    platform::StartResult result = platform::startProgram(
        (dir.path() / "gone" / "TavrinClient.exe").wstring(), "TavrinClient.exe", dir.wide());
    EXPECT_EQ(result.failure, platform::StartFailure::Other);
    EXPECT_EQ(result.systemCode, PATH_NOT_FOUND);
}

}  // namespace
