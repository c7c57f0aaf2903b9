// A file rebuilt from chunks keeps its previous content under a staging name while the
// run works. A real `tavrin-patch update` that cannot remove that content (the system
// refuses, as where another program holds the file) leaves it named in the journal,
// and the next run removes it, even one that finds the game current.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tools/tavrin_patch/publish/publish.h"

namespace fs = std::filesystem;

namespace {

// Noise of `size` bytes, the same for the same seed.
std::string noise(std::uint64_t seed, std::size_t size) {
    std::uint64_t state = 0x9E3779B97F4A7C15ULL * (seed + 1);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        c = static_cast<char>(state >> 56);
    }
    return bytes;
}

// A pack of noise in which the second version changes the middle.
std::string pack(int version) {
    return noise(1, 400 * 1024) + noise(10 + version, 64 * 1024) + noise(2, 400 * 1024);
}

class PreviousContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int version : {1, 2}) {
            TempDir source;
            source.write("data/pack.pak", pack(version));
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

    ChildResult update(const std::map<std::string, std::string>& environment = {}) {
        std::map<std::string, std::string> all = environment;
        all["DISPLAY"] = "";
        return runChild(builtProgram("tavrin-patch"),
                        {"update", game.path().string(), "--server", http.address()}, all);
    }

    TempDir server;
    TempDir game;
    TestHttpServer http{server.path()};
};

TEST_F(PreviousContentTest, PreviousContentThatCouldNotBeRemovedGoesInALaterRun) {
    const ChildResult refused =
        update({{"LD_PRELOAD", builtProgram("test-programs/libfs_call_recorder.so")},
                {"TAVRIN_FS_REFUSED_REMOVAL", ".tavrin-previous"},
                {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
    EXPECT_EQ(refused.exitCode, 0) << refused.errors;
    EXPECT_TRUE(game.read("data/pack.pak") == pack(2));
    ASSERT_TRUE(fs::exists(game.path() / "data/pack.pak.tavrin-previous"))
        << "the refused removal left the previous content";
    EXPECT_NE(game.read("TavrinLauncher.staging").find("data/pack.pak"), std::string::npos);

    // The game is current: the run ends at the manifest, and cleans up first.
    const ChildResult later = update();
    EXPECT_EQ(later.exitCode, 0) << later.errors;
    const std::vector<std::string> clean = {"TavrinLauncher.ini", "data/", "data/pack.pak",
                                            "unins.ini"};
    EXPECT_EQ(game.tree(), clean);
    EXPECT_TRUE(game.read("data/pack.pak") == pack(2));
}

}  // namespace
