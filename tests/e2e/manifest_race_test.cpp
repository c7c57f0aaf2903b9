// Update runs against several configured servers that disagree on what is current: the
// run installs the newest version any of them offers with a manifest that verifies in
// time, and returns promptly however the others misbehave.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tools/tavrin_patch/publish/publish.h"
#include "tools/tavrin_patch/signing/keys.h"
#include "update/update_worker.h"
#include "update/updater.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The version installed before each run.
constexpr std::int32_t INSTALLED = 5;

enum class Signed { No, Yes };

class ManifestRaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        setEnvironment("TAVRIN_CODE_PAGE", "UTF-8");
        const ToolResult<PublicKey> created =
            generateKeyPair(keys.path() / "op.pem", keys.path() / "op.pub");
        ASSERT_TRUE(created.ok());
        const ToolResult<SigningKey> loaded = loadSigningKey(keys.path() / "op.pem");
        ASSERT_TRUE(loaded.ok());
        signing = *loaded;
        trusted = {*created};
    }

    // The game of `version` as published into `tree`, each version's files its own.
    void publishVersion(const TempDir& tree, std::int32_t version, Signed sign) {
        TempDir source;
        source.write("a.txt", "version " + std::to_string(version));
        source.write("data/b.bin", std::string(40000 + version, 'b'));
        PublishOptions options;
        options.gameDir = source.path();
        options.serverRoot = tree.path();
        options.version = version;
        if (sign == Signed::Yes) {
            options.signingKeys = {signing};
        }
        ASSERT_TRUE(publish(options).ok());
    }

    // Installs version INSTALLED from a server of its own, as the player has it.
    void installCurrent(Signed sign) {
        TempDir tree;
        publishVersion(tree, INSTALLED, sign);
        TestHttpServer server(tree.path());
        ASSERT_EQ(run(server.address(), sign, FullCheck::No), UpdateState::Finished);
        ASSERT_EQ(game.read("a.txt"), "version 5");
    }

    // One run over the servers of `address`; this thread plays the window and answers
    // a problem report with "Try again", which ends the run.
    UpdateState run(const std::string& address, Signed sign, FullCheck fullCheck,
                    std::chrono::milliseconds grace = MANIFEST_GRACE) {
        Updater updater(game.wide(), sign == Signed::Yes ? trusted : TrustedKeys{});
        updater.setConnections(1);
        RunLimits limits;
        limits.mirrorProbeWait = 300ms;
        limits.manifestGrace = grace;
        updater.setLimits(limits);
        updater.status.fullCheck.store(fullCheck == FullCheck::Yes);
        std::atomic<bool> done{false};
        std::thread worker([&] {
            updater.runUpdate(address, SelfUpdate::Skipped);
            done.store(true);
        });
        while (!done.load()) {
            updater.status.reportPending.store(false, std::memory_order_release);
            std::this_thread::sleep_for(5ms);
        }
        worker.join();
        return updater.status.state.load();
    }

    TempDir keys;
    TempDir game;
    SigningKey signing;
    TrustedKeys trusted;
};

// A server that answers its manifest slowly, though well within the race's grace.
void answerSlowly(TestHttpServer& server, const TempDir& tree) {
    const std::string manifest = tree.read("patch/latest.txt");
    server.on("/patch/latest.txt", HttpBehaviour::drip(manifest, manifest.size() / 2 + 1, 400ms));
}

TEST_F(ManifestRaceTest, TheNewestVerifiedAnswerWinsAndTheRunReturnsPromptly) {
    struct Case {
        const char* name;
        Signed sign;
        FullCheck fullCheck;
        // The version of the first server, which answers at once, and how the second,
        // offering `offered`, answers.
        std::int32_t fastVersion;
        std::int32_t offered;
        std::function<void(TestHttpServer& fast, TestHttpServer& other, const TempDir& tree)>
            behave;
        std::string installed;
    };
    const Case cases[] = {
        {"the current server is slow, a stale one fast", Signed::No, FullCheck::No, INSTALLED,
         INSTALLED + 1,
         [](TestHttpServer&, TestHttpServer& other, const TempDir& tree) {
             answerSlowly(other, tree);
         },
         "version 6"},
        // Taken, the stale answer would put the older version back over the game.
        {"a repair against a stale fast server on an unsigned tree", Signed::No, FullCheck::Yes,
         INSTALLED - 1, INSTALLED,
         [](TestHttpServer&, TestHttpServer& other, const TempDir& tree) {
             answerSlowly(other, tree);
         },
         "version 5"},
        // The stalled signature would hold the run for the whole stall limit.
        {"a server whose manifest's signature stalls", Signed::Yes, FullCheck::No, INSTALLED + 1,
         INSTALLED + 1,
         [](TestHttpServer& fast, TestHttpServer&, const TempDir&) {
             fast.on("/patch/latest.txt.sig", HttpBehaviour::silent());
         },
         "version 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game.path());
        fs::create_directories(game.path());
        installCurrent(c.sign);
        TempDir fastTree;
        TempDir otherTree;
        publishVersion(fastTree, c.fastVersion, c.sign);
        publishVersion(otherTree, c.offered, c.sign);
        TestHttpServer fast(fastTree.path());
        TestHttpServer other(otherTree.path());
        c.behave(fast, other, otherTree);

        const Clock::time_point start = Clock::now();
        EXPECT_EQ(run(fast.address() + " " + other.address(), c.sign, c.fullCheck),
                  UpdateState::Finished);

        EXPECT_LT(Clock::now() - start, 30s) << "the default stall limit is a minute";
        EXPECT_EQ(game.read("a.txt"), c.installed);
    }
}

// Once every server answered or failed, nothing newer can come: the run goes on
// without waiting out the grace.
TEST_F(ManifestRaceTest, TheGraceEndsOnceEveryServerAnswered) {
    installCurrent(Signed::Yes);
    TempDir currentTree;
    TempDir staleTree;
    publishVersion(currentTree, INSTALLED + 1, Signed::Yes);
    publishVersion(staleTree, INSTALLED, Signed::Yes);
    TestHttpServer current(currentTree.path());
    TestHttpServer stale(staleTree.path());
    const std::string down = "127.0.0.1:1";

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(run(stale.address() + " " + down + " " + current.address(), Signed::Yes,
                  FullCheck::No, 120s),
              UpdateState::Finished);

    EXPECT_LT(Clock::now() - start, 60s) << "the grace was waited out";
    EXPECT_EQ(game.read("a.txt"), "version 6");
}

}  // namespace
