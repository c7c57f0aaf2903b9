// Update runs against several loopback servers holding the same tree: the manifest from
// the first that answers with one that verifies, the files spread over those that
// answer, moved on when one fails, and a mirror that serves wrong bytes left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tools/tavrin_patch/publish/publish.h"
#include "tools/tavrin_patch/signing/keys.h"
#include "update/servers/mirror_probe.h"
#include "update/updater.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// Nothing listens on this port of the loopback address: a mirror that is down.
const std::string DOWN_MIRROR = "127.0.0.1:1";
const std::vector<std::string> GAME_FILES = {"a.txt", "data/b.bin", "data/c.bin", "d.txt"};

bool isCopyRequest(const std::string& path) {
    return path.rfind("/patch/5/files/", 0) == 0;
}

std::vector<std::string> copyRequests(const TestHttpServer& server) {
    std::vector<std::string> copies;
    for (const std::string& path : server.requests()) {
        if (isCopyRequest(path)) {
            copies.push_back(path);
        }
    }
    return copies;
}

class MirrorUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        setEnvironment("TAVRIN_CODE_PAGE", "UTF-8");
        source.write("a.txt", "alpha");
        source.write("data/b.bin", std::string(90000, 'b'));
        source.write("data/c.bin", std::string(50000, 'c'));
        source.write("d.txt", "delta");
    }

    void publishTree(const std::vector<SigningKey>& keys = {},
                     const std::optional<fs::path>& mirrors = std::nullopt) {
        PublishOptions options;
        options.gameDir = source.path();
        options.serverRoot = tree.path();
        options.version = 5;
        options.signingKeys = keys;
        options.mirrorsFile = mirrors;
        ASSERT_TRUE(publish(options).ok());
    }

    // One run over the servers of `address`, on a worker while this thread answers
    // any problem report with "Try again", which ends the run.
    bool run(const std::string& address, const TrustedKeys& keys = {}, RunLimits limits = {}) {
        Updater updater(game.wide(), keys);
        updater.setConnections(1);
        // The probes' wait is short unless the case sets one of its own.
        if (limits.mirrorProbeWait == MIRROR_PROBE_WAIT) {
            limits.mirrorProbeWait = 300ms;
        }
        updater.setLimits(limits);
        std::atomic<bool> done{false};
        std::thread worker([&] {
            updater.runUpdate(address, SelfUpdate::Skipped);
            done.store(true);
        });
        while (!done.load()) {
            if (updater.status.reportPending.load(std::memory_order_acquire)) {
                updater.status.reportPending.store(false, std::memory_order_release);
            }
            std::this_thread::sleep_for(5ms);
        }
        worker.join();
        return updater.status.state.load() == UpdateState::Finished;
    }

    void expectGameAsPublished() {
        for (const std::string& path : GAME_FILES) {
            EXPECT_EQ(game.read(path), source.read(path)) << path;
        }
    }

    TempDir source;
    TempDir tree;
    TempDir game;
    TempDir keys;
};

// Every copy on a server, spoiled: the same size, other bytes.
void spoilEveryCopy(TestHttpServer& server, const TempDir& tree) {
    for (const std::string& path : GAME_FILES) {
        std::string copy = tree.read("patch/5/files/" + path + ".gz");
        copy[copy.size() / 2] = static_cast<char>(copy[copy.size() / 2] ^ 0x5a);
        server.on("/patch/5/files/" + path + ".gz", HttpBehaviour::respond(200, copy));
    }
}

TEST_F(MirrorUpdateTest, ADownAndACorruptedMirrorLeaveTheHealthyOneToFinish) {
    publishTree();
    TestHttpServer corrupted(tree.path());
    TestHttpServer healthy(tree.path());
    spoilEveryCopy(corrupted, tree);
    // The healthy mirror does not answer the manifest; both deliver their probe's sample,
    // whose bytes the probe does not judge.
    healthy.on("/patch/latest.txt", HttpBehaviour::silent());
    tree.write("patch/mirrors.txt", "# the same tree elsewhere\n" + healthy.address() + "\n");

    ASSERT_TRUE(run(DOWN_MIRROR + ", " + corrupted.address()));

    expectGameAsPublished();
    // The corrupted mirror was asked for its probe's sample and at most one file, wrong,
    // and for nothing more; the healthy one served every file.
    const std::vector<std::string> spoiled = copyRequests(corrupted);
    ASSERT_GE(spoiled.size(), 1u);
    EXPECT_LE(spoiled.size(), 2u);
    const std::vector<std::string> served = copyRequests(healthy);
    for (const std::string& path : GAME_FILES) {
        const std::string copy = "/patch/5/files/" + path + ".gz";
        EXPECT_NE(std::find(served.begin(), served.end(), copy), served.end()) << path;
    }
    // The texts came from the first server that answered.
    const std::vector<std::string> texts = corrupted.requests();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "/patch/5/checksumms.txt.gz"), texts.end());
}

TEST_F(MirrorUpdateTest, TheTextsComeFromTheFirstServerThatAnswers) {
    publishTree();
    struct Case {
        const char* name;
        HttpBehaviour firstAnswer;
    };
    const Case cases[] = {
        {"a first server that refuses is passed over", HttpBehaviour::respond(503, "busy")},
        // Were it waited for, the run would end only with the manifest's deadline.
        {"a first server that holds its answer is not waited for", HttpBehaviour::silent()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game.path());
        fs::create_directories(game.path());
        TestHttpServer first(tree.path());
        TestHttpServer second(tree.path());
        first.on("/patch/latest.txt", c.firstAnswer);

        ASSERT_TRUE(run(first.address() + " " + DOWN_MIRROR + "," + second.address()));

        expectGameAsPublished();
        const std::vector<std::string> texts = second.requests();
        EXPECT_NE(std::find(texts.begin(), texts.end(), "/patch/5/checksumms.txt.gz"), texts.end());
        const std::vector<std::string> passed = first.requests();
        EXPECT_EQ(std::find(passed.begin(), passed.end(), "/patch/5/checksumms.txt.gz"),
                  passed.end());
        // At most its probe's sample was asked of it, no file.
        EXPECT_LE(copyRequests(first).size(), 1u);
    }
}

// The mirrors hold the same copies: a file one of them cut short continues from the
// next with a range request for the rest, and the digest judges the whole.
TEST_F(MirrorUpdateTest, AFileMovedToAnotherMirrorContinuesFromItsBytes) {
    std::string noise(200000, '\0');
    std::uint32_t state = 12345;
    for (char& c : noise) {
        state = state * 1103515245 + 12345;
        c = static_cast<char>(state >> 24);
    }
    source.write("data/b.bin", noise);
    publishTree();
    TestHttpServer cutting(tree.path());
    TestHttpServer healthy(tree.path());
    const std::string copy = "/patch/5/files/data/b.bin.gz";
    cutting.on(copy, HttpBehaviour::stallMidBody(tree.read(copy.substr(1)), 50000));
    // Its probe unanswered, the healthy mirror costs as much as the cutting one, whose
    // probe is cut too, and comes after it: it is asked only for what the other fails.
    healthy.on("/patch/latest.txt", HttpBehaviour::silent());
    healthy.onFirst(copy, 1, HttpBehaviour::silent());
    tree.write("patch/mirrors.txt", healthy.address() + "\n");
    RunLimits limits;
    limits.transfer.bodyHoldMs = 0;
    limits.transfer.stallLimitMs = 1000;

    ASSERT_TRUE(run(cutting.address(), {}, limits));

    expectGameAsPublished();
    const std::vector<std::pair<std::string, std::size_t>> ranges = healthy.rangeRequests();
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].first, copy);
    EXPECT_EQ(ranges[0].second, 50000u);
}

// A mirror that answers at once but sends its copies at a crawl shows it to the probe
// before it is given a file: it gets none of them, and no file waits out the floor rate
// on it before moving on.
TEST_F(MirrorUpdateTest, ACrawlingMirrorIsGivenNoFiles) {
    struct Case {
        const char* name;
        std::size_t sampleBytes;
    };
    const Case cases[] = {
        {"a sample the probe fetches whole", 200000},
        {"a sample whose start the probe fetches as a range", 400000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const fs::path& dir : {game.path(), tree.path()}) {
            fs::remove_all(dir);
            fs::create_directories(dir);
        }
        std::string noise(c.sampleBytes, '\0');
        std::uint32_t state = 777;
        for (char& byte : noise) {
            state = state * 1103515245 + 12345;
            byte = static_cast<char>(state >> 24);
        }
        source.write("data/b.bin", noise);
        publishTree();
        TestHttpServer crawling(tree.path());
        TestHttpServer healthy(tree.path());
        for (const std::string& path : GAME_FILES) {
            const std::string copy = "patch/5/files/" + path + ".gz";
            crawling.on("/" + copy, HttpBehaviour::drip(tree.read(copy), 512, 100ms));
        }
        RunLimits limits;
        limits.mirrorProbeWait = 5s;

        ASSERT_TRUE(run(crawling.address() + " " + healthy.address(), {}, limits));

        expectGameAsPublished();
        // The crawling mirror was asked only for its probe's sample.
        EXPECT_LE(copyRequests(crawling).size(), 1u);
        EXPECT_GE(copyRequests(healthy).size(), GAME_FILES.size());
    }
}

// The same server written with and without a closing `/` is one server: asked once for
// the manifest, never probed again as a mirror of its own.
TEST_F(MirrorUpdateTest, AServerWrittenTwoWaysCountsOnce) {
    publishTree();
    TestHttpServer server(tree.path());
    tree.write("patch/mirrors.txt", server.address() + "/\n" + server.address() + "//\n");

    ASSERT_TRUE(run(server.address() + " " + server.address() + "/"));

    expectGameAsPublished();
    const std::vector<std::string> asked = server.requests();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "/patch/latest.txt"), 1);
}

// A mirror whose copies run past their listed size sends other bytes than the tree's: it
// is left for the rest of the run, and its files come from the other.
TEST_F(MirrorUpdateTest, AMirrorWhoseCopiesOverrunTheirSizeIsLeft) {
    publishTree();
    TestHttpServer overrunning(tree.path());
    TestHttpServer healthy(tree.path());
    for (const std::string& path : GAME_FILES) {
        overrunning.on("/patch/5/files/" + path + ".gz",
                       HttpBehaviour::respond(200, tree.read("patch/5/files/" + path + ".gz") +
                                                       std::string(4096, 'x')));
    }
    healthy.on("/patch/latest.txt", HttpBehaviour::silent());
    tree.write("patch/mirrors.txt", healthy.address() + "\n");

    ASSERT_TRUE(run(overrunning.address()));

    expectGameAsPublished();
    // Its probe's sample and at most one file were asked of the overrunning mirror.
    EXPECT_LE(copyRequests(overrunning).size(), 2u);
    EXPECT_GE(copyRequests(healthy).size(), GAME_FILES.size());
}

TEST_F(MirrorUpdateTest, ASignedMirrorListIsUsedOnlyWhenItsSignatureHolds) {
    const ToolResult<PublicKey> created =
        generateKeyPair(keys.path() / "op.pem", keys.path() / "op.pub");
    ASSERT_TRUE(created.ok());
    const ToolResult<SigningKey> signing = loadSigningKey(keys.path() / "op.pem");
    ASSERT_TRUE(signing.ok());
    TestHttpServer origin(tree.path());
    TestHttpServer listed(tree.path());
    keys.write("mirrors.txt", listed.address() + "\n");
    publishTree({*signing}, keys.path() / "mirrors.txt");

    struct Case {
        const char* name;
        bool spoilSignature;
        bool listedUsed;
    };
    const Case cases[] = {
        {"a list whose signature holds adds its mirrors", false, true},
        {"a list whose signature does not hold is ignored", true, false},
    };
    const std::string signature = tree.read("patch/mirrors.txt.sig");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game.path());
        fs::create_directories(game.path());
        // A line added after signing: the list still names the mirror, but its
        // signature no longer holds.
        tree.write("patch/mirrors.txt",
                   listed.address() + "\n" + (c.spoilSignature ? "# added later\n" : ""));
        tree.write("patch/mirrors.txt.sig", signature);
        const std::size_t before = listed.requests().size();

        ASSERT_TRUE(run(origin.address(), {*created}));

        expectGameAsPublished();
        EXPECT_EQ(listed.requests().size() > before, c.listedUsed);
    }
}

TEST_F(MirrorUpdateTest, AMirrorLeftOnAnOlderSignedVersionIsPassedOver) {
    const ToolResult<PublicKey> created =
        generateKeyPair(keys.path() / "op.pem", keys.path() / "op.pub");
    ASSERT_TRUE(created.ok());
    const ToolResult<SigningKey> signing = loadSigningKey(keys.path() / "op.pem");
    ASSERT_TRUE(signing.ok());
    publishTree({*signing});
    TempDir olderTree;
    PublishOptions older;
    older.gameDir = source.path();
    older.serverRoot = olderTree.path();
    older.version = 4;
    older.signingKeys = {*signing};
    ASSERT_TRUE(publish(older).ok());
    TestHttpServer current(tree.path());
    TestHttpServer stale(olderTree.path());
    ASSERT_TRUE(run(current.address(), {*created}));

    // The mirror still on version 4 answers first; were its answer taken, the run
    // would refuse it as older than the version already accepted.
    const std::string manifest = tree.read("patch/latest.txt");
    current.on("/patch/latest.txt", HttpBehaviour::drip(manifest, manifest.size() / 2 + 1, 300ms));
    EXPECT_TRUE(run(stale.address() + " " + current.address(), {*created}));

    expectGameAsPublished();
}

}  // namespace
