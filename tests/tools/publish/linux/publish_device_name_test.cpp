// Publishing refuses a game file whose name a system reserves for a device: players on
// that system could never have it. Such files can only be made where names are free.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"
#include "tools/tavrin_patch/publish/publish.h"

namespace fs = std::filesystem;

namespace {

TEST(PublishDeviceNameTest, AGameFileWithADeviceNameIsRefusedAndNothingIsPublished) {
    for (const char* name : {"aux.txt", "data/NUL", "data/Com1.log", "lpt9 .dat", "con/x.dat"}) {
        TempDir game;
        TempDir server;
        game.write("ok.dat", "fine");
        game.write(name, "device");
        PublishOptions options;
        options.gameDir = game.path();
        options.serverRoot = server.path();
        options.version = 1;
        const ToolResult<PublishSummary> result = publish(options);
        ASSERT_FALSE(result.ok()) << name;
        EXPECT_NE(result.error().message.find(name), std::string::npos) << result.error().message;
        EXPECT_FALSE(fs::exists(server.path() / "patch" / "latest.txt")) << name;
    }
}

}  // namespace
