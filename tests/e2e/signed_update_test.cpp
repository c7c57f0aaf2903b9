// Update runs that require signed texts, against a real loopback server serving a tree
// published and signed by the operator tool with keys made in the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "platform/system.h"
#include "tests/support/child_process.h"
#include "tests/support/environment.h"
#include "tests/support/gzip_data.h"
#include "tests/support/recorded_message_boxes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tools/tavrin_patch/publish/publish.h"
#include "tools/tavrin_patch/signing/keys.h"
#include "update/format/checksums.h"
#include "update/format/manifest_format.h"
#include "update/status/run_log.h"
#include "update/update_worker.h"
#include "update/updater.h"

namespace fs = std::filesystem;

namespace {

const std::wstring UNVERIFIED_ANSWER = L"The update server's answer could not be verified!";
const std::wstring UNVERIFIED_LIST =
    L"The game was not updated:\nThe patch info file could not be verified!";
const std::string LAUNCHER_NAME = "TavrinGameLauncher.exe";
const std::string ACCEPTED_RECORD = "TavrinLauncher.signed";
const std::wstring OLDER_VERSION = L"The update server offered an older version of the game!";
const std::wstring EXPIRED_ANSWER = L"The update server's answer has expired!";
const std::wstring ALL_UPDATED = L"All files have been successfully updated!";
constexpr std::int64_t DAY_S = 24 * 60 * 60;

// A key pair made by the operator tool's own key generation.
struct TestKey {
    SigningKey signing;
    PublicKey publicKey;
};

TestKey makeKey(const TempDir& dir, const std::string& name) {
    const ToolResult<PublicKey> created =
        generateKeyPair(dir.path() / (name + ".pem"), dir.path() / (name + ".pub"));
    EXPECT_TRUE(created.ok());
    const ToolResult<SigningKey> signing = loadSigningKey(dir.path() / (name + ".pem"));
    EXPECT_TRUE(signing.ok());
    return {*signing, *created};
}

// Every file under `dir` with its content, for "nothing was written" checks.
std::map<std::string, std::string> treeOf(const TempDir& dir) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        const std::string relative = entry.path().lexically_relative(dir.path()).generic_string();
        tree[relative] = entry.is_regular_file() ? dir.read(relative) : "<dir>";
    }
    return tree;
}

class SignedUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetEnvironment("DISPLAY");
        setEnvironment("TAVRIN_CODE_PAGE", "UTF-8");
        source.write("a.txt", "alpha");
        source.write("data/b.bin", std::string(70000, 'b'));
        // An older installation: refused runs must leave it exactly so.
        game.write("TavrinLauncher.ini", "4");
        game.write("a.txt", "old alpha");
    }

    void publishVersion(std::int32_t version, const std::vector<TestKey>& signers,
                        const std::optional<fs::path>& launcher = std::nullopt) {
        PublishOptions options;
        options.gameDir = source.path();
        options.serverRoot = server.path();
        options.version = version;
        options.expiresAt = expiresAt;
        options.newsFile = newsFile;
        options.mirrorsFile = mirrorsFile;
        options.launcherFile = launcher;
        options.launcherVersion = launcher ? 102 : 0;
        for (const TestKey& key : signers) {
            options.signingKeys.push_back(key.signing);
        }
        ASSERT_TRUE(publish(options).ok());
    }

    // One run of an updater trusting `keys`; this thread plays the window and answers
    // a problem report with "Try again", which ends the run.
    UpdateState run(const TrustedKeys& keys, FullCheck fullCheck = FullCheck::No) {
        updater = std::make_unique<Updater>(game.wide(), keys);
        if (withRunLog) {
            updater->status.runLog.open(runLogPath(game.wide()));
        }
        updater->status.fullCheck.store(fullCheck == FullCheck::Yes);
        std::atomic<bool> done{false};
        std::thread worker([&] {
            updater->runUpdate(http.address());
            done.store(true);
        });
        while (!done.load()) {
            updater->status.reportPending.store(false, std::memory_order_release);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        worker.join();
        return updater->status.state.load();
    }

    std::wstring statusText() const { return updater->status.statusText.get(); }

    // What the next publish puts into the manifest and the news.
    std::int64_t expiresAt = NEVER_EXPIRES;
    std::optional<fs::path> newsFile;
    std::optional<fs::path> mirrorsFile;
    // Whether runs write the run log in the game directory.
    bool withRunLog = false;
    TempDir keys;
    TestKey keyA = makeKey(keys, "a");
    TestKey keyB = makeKey(keys, "b");
    TempDir source;
    TempDir server;
    TempDir game;
    TempDir logs;
    RecordedMessageBoxes messages{logs.path() / "messages.log"};
    TestHttpServer http{server.path()};
    std::unique_ptr<Updater> updater;
};

TEST_F(SignedUpdateTest, RefusedTextsChangeNothing) {
    struct Case {
        const char* what;
        std::function<void()> serve;
        UpdateState state;
        std::wstring text;
    };
    const Case cases[] = {
        {"unsigned texts", [this] { publishVersion(5, {}); }, UpdateState::ServerUnreachable,
         UNVERIFIED_ANSWER},
        {"a wrong key", [this] { publishVersion(5, {keyB}); }, UpdateState::ServerUnreachable,
         UNVERIFIED_ANSWER},
        {"a changed manifest",
         [this] {
             publishVersion(5, {keyA});
             server.write("patch/latest.txt",
                          server.read("patch/latest.txt") + "update_servers = 2\n");
         },
         UpdateState::ServerUnreachable, UNVERIFIED_ANSWER},
        {"a malformed manifest signature",
         [this] {
             publishVersion(5, {keyA});
             server.write("patch/latest.txt.sig", "ed25519 0011 AAAA\n");
         },
         UpdateState::ServerUnreachable, UNVERIFIED_ANSWER},
        {"a changed list in a tree without compressed lists",
         [this] {
             publishVersion(5, {keyA});
             std::string list = server.read("patch/5/checksumms.txt");
             list.replace(list.find("\t5\t"), 3, "\t6\t");
             server.write("patch/5/checksumms.txt", list);
             fs::remove(server.path() / "patch/5/checksumms.txt.gz");
         },
         UpdateState::PatchInfoFailed, UNVERIFIED_LIST},
        {"a changed compressed list",
         [this] {
             publishVersion(5, {keyA});
             std::string list = server.read("patch/5/checksumms.txt");
             list.replace(list.find("\t5\t"), 3, "\t6\t");
             server.write("patch/5/checksumms.txt.gz", gzipMember(list));
         },
         UpdateState::PatchInfoFailed, UNVERIFIED_LIST},
        {"a damaged compressed list",
         [this] {
             publishVersion(5, {keyA});
             std::string copy = server.read("patch/5/checksumms.txt.gz");
             copy[copy.size() - 6] ^= 0x01;
             server.write("patch/5/checksumms.txt.gz", copy);
         },
         UpdateState::PatchInfoFailed,
         L"The game was not updated and might not work properly:\n"
         L"Corrupted patch info file!"},
        {"a list without its signature",
         [this] {
             publishVersion(5, {keyA});
             fs::remove(server.path() / "patch/5/checksumms.txt.sig");
         },
         UpdateState::PatchInfoFailed, UNVERIFIED_LIST},
        {"the list of another version in its place",
         [this] {
             // The same files: the lists differ only in the version they are signed for.
             publishVersion(5, {keyA});
             const TempDir older;
             fs::rename(server.path() / "patch/5", older.path() / "5");
             publishVersion(6, {keyA});
             for (const char* name :
                  {"checksumms.txt", "checksumms.txt.gz", "checksumms.txt.sig"}) {
                 server.write(std::string("patch/6/") + name, older.read(std::string("5/") + name));
             }
         },
         UpdateState::PatchInfoFailed, UNVERIFIED_LIST},
    };
    for (const Case& c : cases) {
        fs::remove_all(server.path() / "patch");
        fs::remove(game.path() / ACCEPTED_RECORD);
        c.serve();
        const auto before = treeOf(game);
        EXPECT_EQ(run({keyA.publicKey}), c.state) << c.what;
        EXPECT_EQ(statusText(), c.text) << c.what;
        // A genuine manifest is accepted before its list is refused: only its version
        // is recorded, so no older one can follow it.
        auto after = treeOf(game);
        EXPECT_EQ(after.erase(ACCEPTED_RECORD), c.state == UpdateState::PatchInfoFailed ? 1u : 0u)
            << c.what;
        EXPECT_EQ(after, before) << c.what;
        for (const std::string& path : http.requests()) {
            EXPECT_EQ(path.find("/files/"), std::string::npos) << c.what << ": " << path;
        }
    }
}

TEST_F(SignedUpdateTest, SignedTextsUpdateByteForByte) {
    publishVersion(5, {keyA});
    EXPECT_EQ(run({keyA.publicKey}), UpdateState::Finished);
    // The signature over the plain list holds for the list the compressed copy gave.
    const std::vector<std::string> requests = http.requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/patch/5/checksumms.txt.gz"), 1);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/patch/5/checksumms.txt"), 0);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/patch/5/checksumms.txt.sig"), 1);
    EXPECT_EQ(statusText(), L"All files have been successfully updated!");
    for (const char* name : {"a.txt", "data/b.bin"}) {
        EXPECT_EQ(game.read(name), source.read(name)) << name;
    }
    EXPECT_EQ(game.read("TavrinLauncher.ini"), "5");
    // The same tree serves a launcher without a key as before.
    game.write("TavrinLauncher.ini", "0");
    EXPECT_EQ(run({}), UpdateState::Finished);
}

// A chunk list is used only under a signature that holds; otherwise files come whole,
// still checked against the signed file list.
TEST_F(SignedUpdateTest, OnlyASignedChunkListSendsFilesByChunks) {
    std::string noise(400 * 1024, '\0');
    std::uint64_t state = 7;
    for (char& c : noise) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        c = static_cast<char>(state >> 56);
    }
    source.write("data/c.pak", noise);
    publishVersion(5, {keyA});
    const std::string copy = "/patch/5/files/data/c.pak.gz";
    for (const bool tampered : {false, true}) {
        SCOPED_TRACE(tampered ? "a chunk list changed after signing" : "a signed chunk list");
        std::string old = noise;
        old.replace(300 * 1024, 1000, 1000, 'x');
        game.write("data/c.pak", old);
        game.write("TavrinLauncher.ini", "4");
        if (tampered) {
            http.on(
                "/patch/5/chunks.txt.gz",
                HttpBehaviour::respond(200, gzipMember(server.read("patch/5/chunks.txt") + "\n")));
        }
        const std::size_t rangesBefore = http.rangeRequests().size();
        EXPECT_EQ(run({keyA.publicKey}), UpdateState::Finished);
        EXPECT_TRUE(game.read("data/c.pak") == noise);
        const std::size_t ranges = http.rangeRequests().size() - rangesBefore;
        EXPECT_EQ(ranges > 0, !tampered);
    }
    const std::vector<std::string> requests = http.requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), copy) -
                  static_cast<std::ptrdiff_t>(http.rangeRequests().size()),
              1)
        << "whole only under the changed list";
}

TEST_F(SignedUpdateTest, EitherOfTwoTrustedKeysIsAccepted) {
    publishVersion(5, {keyB});
    EXPECT_EQ(run({keyA.publicKey, keyB.publicKey}), UpdateState::Finished);
    EXPECT_EQ(game.read("a.txt"), "alpha");

    // During a rotation the texts carry a signature of each key; a launcher that
    // trusts only the old key accepts them.
    source.write("a.txt", "alpha of version 6");
    publishVersion(6, {keyB, keyA});
    EXPECT_EQ(run({keyA.publicKey}), UpdateState::Finished);
    EXPECT_EQ(game.read("a.txt"), "alpha of version 6");
    EXPECT_EQ(game.read("TavrinLauncher.ini"), "6");
}

// Whoever answers for the server may replay an older signed release that is still on
// it. It is refused however the run comes to ask: after a failed run (which leaves 0
// as the installed version), on a full check, or with no record yet beyond the
// installed version. Nothing of it is installed.
TEST_F(SignedUpdateTest, AnOlderSignedReleaseIsNeverInstalledAgain) {
    struct Case {
        const char* what;
        std::function<void()> before;
        FullCheck fullCheck;
    };
    const Case cases[] = {
        {"after a failed run",
         [this] {
             http.on("/patch/5/files/a.txt.gz", HttpBehaviour::respond(404, "gone"));
             EXPECT_EQ(run({keyA.publicKey}), UpdateState::DownloadFailed);
             EXPECT_EQ(game.read("TavrinLauncher.ini"), "0");
             http.forget("/patch/5/files/a.txt.gz");
         },
         FullCheck::No},
        {"during a full check", [this] { EXPECT_EQ(run({keyA.publicKey}), UpdateState::Finished); },
         FullCheck::Yes},
        {"after a full check", [this] { EXPECT_EQ(run({keyA.publicKey}), UpdateState::Finished); },
         FullCheck::No},
        {"installed before the record was kept",
         [this] {
             game.write("TavrinLauncher.ini", "5");
             fs::remove(game.path() / ACCEPTED_RECORD);
         },
         FullCheck::Yes},
    };
    for (const Case& c : cases) {
        fs::remove_all(server.path() / "patch");
        fs::remove(game.path() / ACCEPTED_RECORD);
        game.write("TavrinLauncher.ini", "4");
        source.write("a.txt", "alpha of version 4");
        publishVersion(4, {keyA});
        const std::string manifest4 = server.read("patch/latest.txt");
        const std::string signature4 = server.read("patch/latest.txt.sig");
        source.write("a.txt", "alpha of version 5");
        publishVersion(5, {keyA});
        c.before();
        // The replay: version 4's own signed manifest, served again beside its list.
        server.write("patch/latest.txt", manifest4);
        server.write("patch/latest.txt.sig", signature4);
        const auto before = treeOf(game);
        EXPECT_EQ(run({keyA.publicKey}, c.fullCheck), UpdateState::ServerUnreachable) << c.what;
        EXPECT_EQ(statusText(), OLDER_VERSION) << c.what;
        EXPECT_EQ(treeOf(game), before) << c.what;
        EXPECT_NE(game.read("a.txt"), "alpha of version 4") << c.what;
    }
    // The same release under a new number is an update like any other.
    source.write("a.txt", "alpha of version 4");
    publishVersion(6, {keyA});
    EXPECT_EQ(run({keyA.publicKey}), UpdateState::Finished);
    EXPECT_EQ(game.read("a.txt"), "alpha of version 4");
    EXPECT_EQ(game.read(ACCEPTED_RECORD), "6");
}

TEST_F(SignedUpdateTest, AnExpiredManifestIsRefusedAndAFreshOnePasses) {
    const std::int64_t now = platform::wallClockMs() / 1000;
    const struct {
        const char* what;
        std::int64_t expiresAt;
        UpdateState state;
        std::wstring text;
    } cases[] = {
        {"expired two days ago", now - 2 * DAY_S, UpdateState::ServerUnreachable, EXPIRED_ANSWER},
        {"expired within the clock tolerance", now - EXPIRY_TOLERANCE_S / 2, UpdateState::Finished,
         ALL_UPDATED},
        {"expiring in thirty days", now + 30 * DAY_S, UpdateState::Finished, ALL_UPDATED},
        {"never expiring", NEVER_EXPIRES, UpdateState::Finished, ALL_UPDATED},
    };
    for (const auto& c : cases) {
        fs::remove_all(server.path() / "patch");
        fs::remove(game.path() / ACCEPTED_RECORD);
        game.write("TavrinLauncher.ini", "4");
        game.write("a.txt", "old alpha");
        expiresAt = c.expiresAt;
        publishVersion(5, {keyA});
        const auto before = treeOf(game);
        EXPECT_EQ(run({keyA.publicKey}), c.state) << c.what;
        EXPECT_EQ(statusText(), c.text) << c.what;
        if (c.state != UpdateState::Finished) {
            EXPECT_EQ(treeOf(game), before) << c.what;
        }
    }
    // A launcher without a key reads an expiring manifest as before.
    expiresAt = now - 2 * DAY_S;
    publishVersion(6, {keyA});
    EXPECT_EQ(run({}), UpdateState::Finished);
    EXPECT_EQ(game.read("TavrinLauncher.ini"), "6");
}

// News links open with one click: news whose signature does not hold is not shown,
// and the update goes on.
TEST_F(SignedUpdateTest, NewsIsShownOnlyWithItsSignature) {
    const std::wstring NEWS = L"Headline\nBody\n01.01.2026\nhttps://news.invalid/a\n";
    TempDir texts;
    texts.write("news.txt", "Headline\nBody\n01.01.2026\nhttps://news.invalid/a\n");
    newsFile = texts.path() / "news.txt";
    const struct {
        const char* what;
        std::function<void()> serve;
        TrustedKeys keys;
        std::wstring shown;
    } cases[] = {
        {"signed", [] {}, {keyA.publicKey}, NEWS},
        {"changed after signing",
         [this] { server.write("patch/news.txt", "Prize\nClick\n01.01.2026\n/usr/bin/xterm\n"); },
         {keyA.publicKey},
         L""},
        {"without its signature",
         [this] { fs::remove(server.path() / "patch/news.txt.sig"); },
         {keyA.publicKey},
         L""},
        {"signed as a manifest",
         [this] { server.write("patch/news.txt.sig", server.read("patch/latest.txt.sig")); },
         {keyA.publicKey},
         L""},
        {"read by a launcher without a key",
         [this] { fs::remove(server.path() / "patch/news.txt.sig"); },
         {},
         NEWS},
    };
    for (const auto& c : cases) {
        fs::remove_all(server.path() / "patch");
        fs::remove(game.path() / ACCEPTED_RECORD);
        game.write("TavrinLauncher.ini", "4");
        game.write("a.txt", "old alpha");
        publishVersion(5, {keyA});
        c.serve();
        EXPECT_EQ(run(c.keys), UpdateState::Finished) << c.what;
        EXPECT_EQ(statusText(), ALL_UPDATED) << c.what;
        EXPECT_EQ(updater->status.newsText.get(), c.shown) << c.what;
    }
}

// The news and the mirror list keep their signatures for ever; the signed manifest names
// the ones it was published with, so an older signed one served beside it is not used.
TEST_F(SignedUpdateTest, AnOlderSignedNewsOrMirrorListBesideANewerManifestIsNotUsed) {
    TempDir texts;
    TempDir decoyTree;
    TestHttpServer decoy{decoyTree.path()};
    texts.write("old/news.txt", "Old\nBody\n01.01.2026\nhttps://news.invalid/old\n");
    texts.write("old/mirrors.txt", decoy.address() + "\n");
    texts.write("new/news.txt", "New\nBody\n02.01.2026\nhttps://news.invalid/new\n");
    texts.write("new/mirrors.txt", "");
    newsFile = texts.path() / "old/news.txt";
    mirrorsFile = texts.path() / "old/mirrors.txt";
    withRunLog = true;
    publishVersion(5, {keyA});
    const std::map<std::string, std::string> older = {
        {"news.txt", server.read("patch/news.txt")},
        {"news.txt.sig", server.read("patch/news.txt.sig")},
        {"mirrors.txt", server.read("patch/mirrors.txt")},
        {"mirrors.txt.sig", server.read("patch/mirrors.txt.sig")}};
    newsFile = texts.path() / "new/news.txt";
    mirrorsFile = texts.path() / "new/mirrors.txt";
    publishVersion(6, {keyA});
    for (const auto& [name, content] : older) {
        server.write("patch/" + name, content);
    }

    EXPECT_EQ(run({keyA.publicKey}), UpdateState::Finished);
    EXPECT_EQ(statusText(), ALL_UPDATED);
    EXPECT_EQ(updater->status.newsText.get(), L"");
    EXPECT_TRUE(decoy.requests().empty()) << "the older list's mirror was asked";
    EXPECT_EQ(game.read("a.txt"), "alpha");
    const std::string log = game.read("TavrinLauncher.log");
    for (const char* line :
         {"news not shown: it is not the news the manifest was published with",
          "mirror list not used: it is not the one the manifest was published with"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\nin\n" << log;
    }
    // A launcher without keys reads the tree as before.
    game.write("TavrinLauncher.ini", "4");
    EXPECT_EQ(run({}), UpdateState::Finished);
    EXPECT_EQ(updater->status.newsText.get(), L"Old\nBody\n01.01.2026\nhttps://news.invalid/old\n");
}

// The launcher itself: a stand-in launcher process trusting key A, which must never
// replace itself from a manifest that is not signed.
class SignedSelfUpdateTest : public SignedUpdateTest {
protected:
    void SetUp() override {
        SignedUpdateTest::SetUp();
        fs::copy_file(builtProgram("test-programs/self_update_host"), game.path() / LAUNCHER_NAME);
        fs::copy_file(builtProgram("test-programs/start_recorder"), extra.path() / "new-launcher");
    }

    ChildResult runLauncher() {
        return runChild(game.path() / LAUNCHER_NAME, {http.address(), keyA.publicKey.base64()});
    }

    TempDir extra;
};

TEST_F(SignedSelfUpdateTest, ChangedLauncherUnderAnUnsignedManifestIsRefused) {
    publishVersion(5, {keyA}, extra.path() / "new-launcher");
    // Someone on the way serves another program and its digest in the manifest.
    extra.write("changed", "#!/bin/sh\ntouch changed-launcher-ran\n");
    const std::string changed = extra.read("changed");
    server.write("patch/latest_launcher.exe", changed);
    std::string manifest = server.read("patch/latest.txt");
    const std::size_t at = manifest.find("launcher_checksum = ") + 20;
    manifest.replace(at, 64, fileSha256Hex((extra.path() / "changed").wstring()));
    server.write("patch/latest.txt", manifest);

    const auto before = treeOf(game);
    ChildResult result = runLauncher();
    EXPECT_EQ(result.output, "final state 8\n");
    EXPECT_EQ(treeOf(game), before);
    for (const std::string& path : http.requests()) {
        EXPECT_NE(path, "/patch/latest_launcher.exe");
    }
}

TEST_F(SignedSelfUpdateTest, SignedManifestReplacesTheLauncher) {
    publishVersion(5, {keyA}, extra.path() / "new-launcher");
    ChildResult result = runLauncher();
    EXPECT_EQ(result.output, "");  // the process ended inside the self-update
    for (int i = 0; i < 200 && !fs::exists(game.path() / "started.txt"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(game.read(LAUNCHER_NAME), extra.read("new-launcher"));
}

}  // namespace
