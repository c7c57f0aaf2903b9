/*
 * Checks the fetching of the update manifest and the news text from a patch server, using a local
 * HTTP server and real transfers. A test places a file in the served folder or sets a fixed
 * response, calls the fetch, then looks at the result, the status and the requests the server saw.
 * The manifest fetch works through a run of the updater and publishes launcher progress, while the
 * news fetch takes just an address and optional limits.
 */
#include "update/servers/manifest.h"

#include <gtest/gtest.h>

#include "network/http_transfer.h"
#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "update/manifest_fetch.h"
#include "update/run_context.h"
#include "update/updater.h"

namespace {

using namespace std::string_literals;

const std::string DIGEST = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// Members are built in the order they are declared: the server needs the served folder, the
// updater the game folder, and the run the updater.
class ManifestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Done before any test starts a transfer.
        HttpTransfer::initialise();
        // Transient failures are tried again as in the product, without its waits.
        updater.setLimits({{STALL_LIMIT_MS, LOW_SPEED_WINDOW_S, BODY_HOLD_MS, MAX_TRIES, 1, 4}});
    }

    std::string patchRoot() const { return server.address() + "/patch"; }
    // Publishes the body as latest.txt and fetches it over HTTP, so each call tests transfer and
    // parsing together. The result is false when either fails.
    bool fetch(const std::string& body, UpdateManifest& manifest) {
        served.write("patch/latest.txt", body);
        return fetchManifest(run, patchRoot(), manifest);
    }

    TempDir served;
    TempDir game;
    TestHttpServer server{served.path()};
    Updater updater{game.wide()};
    RunContext run = updater.beginRun();
};

// Unknown keys are ignored, and the 99 under [mirrors] must not replace the 7 at the root. The mix
// of LF and CR LF is deliberate input. The launcher size has no field checked here: it goes to the
// status as the byte total of the current item.
TEST_F(ManifestTest, RootKeysGiveTheVersionsDigestAndLauncherSize) {
    UpdateManifest manifest;
    const std::string body =
        "# current release\n"
        "game_version = 7\r\n"
        "launcher_version = 101\n"
        "launcher_checksum = " +
        DIGEST +
        "\n"
        "launcher_size = 1048576\n"
        "update_servers = 2\n"
        "motd = ignored\n"
        "[mirrors]\n"
        "game_version = 99\n";
    EXPECT_TRUE(fetch(body, manifest));
    EXPECT_EQ(manifest.gameVersion, 7);
    EXPECT_EQ(manifest.launcherVersion, 101);
    EXPECT_EQ(manifest.launcherChecksum, DIGEST);
    EXPECT_EQ(updater.status.fileBytesTotal, 1048576);
    EXPECT_EQ(updater.status.currentFile.get(), L"Launcher Update");
    EXPECT_EQ(updater.status.state, UpdateState::CheckingForUpdates);
    EXPECT_EQ(updater.status.statusText.get(), L"Checking for updates...");
    // One fetch makes one request.
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/patch/latest.txt"});
}

// A bad value and a bad file differ: an unreadable number becomes 0 and the fetch still succeeds,
// while a line that breaks the format fails the fetch and discards even the valid keys before it.
// 4294967297 is 2^32 + 1, so cutting it to 32 bits would wrongly give 1; the expected value is 0.
TEST_F(ManifestTest, ValuesAreReadAsTheFormatAndNumberRulesSay) {
    struct Case {
        const char* name;
        std::string body;
        bool result;
        std::int32_t gameVersion;
        std::int32_t launcherVersion;
        std::string checksum;
    };
    const Case cases[] = {
        {"comment after the value", "game_version = 7 # seven\n", true, 7, 0, ""},
        {"keys under a section are not seen", "[main]\ngame_version = 7\n", true, 0, 0, ""},
        {"decimal point ends the number", "launcher_version = 1.02\n", true, 0, 1, ""},
        {"not a number", "game_version = seven\n", true, 0, 0, ""},
        {"outside 32 bits", "game_version = 4294967297\n", true, 0, 0, ""},
        {"digest cut at a comment mark", "launcher_checksum = abc;def\n", true, 0, 0, "abc"},
        {"empty body", "", true, 0, 0, ""},
        {"line without '='", "game_version = 7\nlauncher_version = 102\nstray\n", false, 0, 0, ""},
        {"duplicated key", "game_version = 7\ngame_version = 8\n", false, 0, 0, ""},
        {"section too deep", "game_version = 7\n[[deep]]\n", false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with old values, so each row also proves that the fetch clears them, whether it
        // succeeds or fails.
        UpdateManifest manifest{5, 102, "stale"};
        EXPECT_EQ(fetch(c.body, manifest), c.result);
        EXPECT_EQ(manifest.gameVersion, c.gameVersion);
        EXPECT_EQ(manifest.launcherVersion, c.launcherVersion);
        EXPECT_EQ(manifest.launcherChecksum, c.checksum);
    }
}

// The size stands before the broken line, so it must not reach the status until the whole text has
// been accepted.
TEST_F(ManifestTest, RejectedManifestLeavesTheLauncherProgressAlone) {
    UpdateManifest manifest;
    updater.status.fileBytesTotal = 123;
    updater.status.currentFile.set(L"earlier.dat");
    EXPECT_FALSE(fetch("launcher_size = 5\nno equals sign\n", manifest));
    EXPECT_EQ(updater.status.fileBytesTotal, 123);
    EXPECT_EQ(updater.status.currentFile.get(), L"earlier.dat");
}

TEST_F(ManifestTest, UnobtainableManifestGivesNothing) {
    // The error page holds a valid manifest line, which must be ignored because of its status
    // code.
    server.on("/patch/latest.txt", HttpBehaviour::respond(404, "game_version = 7\n"));
    UpdateManifest manifest{5, 102, "stale"};
    EXPECT_FALSE(fetchManifest(run, patchRoot(), manifest));
    EXPECT_EQ(manifest.gameVersion, 0);
    EXPECT_EQ(manifest.launcherVersion, 0);
    EXPECT_EQ(manifest.launcherChecksum, "");

    // Nobody listens on the port of a stopped server.
    TempDir empty;
    std::string address;
    {
        // The inner scope destroys the server before the fetch, which leaves an address where the
        // connection fails.
        TestHttpServer stopped(empty.path());
        address = stopped.address();
    }
    EXPECT_FALSE(fetchManifest(run, address + "/patch", manifest));
    EXPECT_EQ(manifest.gameVersion, 0);
    EXPECT_EQ(updater.status.state, UpdateState::CheckingForUpdates);
}

TEST_F(ManifestTest, NewsIsWidenedFromTheCodePageUpToItsFirstNul) {
    setEnvironment("TAVRIN_CODE_PAGE", "CP1251");
    // The s suffix makes a string of full length; as a plain literal it would end at the NUL and
    // "tail" would never reach the file. The bytes before the first line feed are Cyrillic letters
    // in CP1251.
    served.write("patch/news.txt", "\xCD\xEE\xE2\xEE\xF1\xF2\xE8\nbody\n\0tail"s);
    updater.status.statusText.set(L"unchanged");
    EXPECT_EQ(fetchNews(patchRoot()), L"Новости\nbody\n");
    EXPECT_EQ(updater.status.statusText.get(), L"unchanged");
    // Environment variables belong to the whole process, so the setting is removed before it can
    // affect other tests.
    unsetEnvironment("TAVRIN_CODE_PAGE");

    server.on("/patch/news.txt", HttpBehaviour::respond(500, "busy"));
    // The news fetch is given its limits directly, so the short waits set on the updater have to
    // be repeated here.
    TransferLimits quick;
    quick.retryFirstWaitMs = 1;
    quick.retryLongestWaitMs = 4;
    EXPECT_EQ(fetchNews(patchRoot(), nullptr, quick), L"");
    // The server's log covers the whole test: one request for the successful fetch, then MAX_TRIES
    // for the failing one.
    EXPECT_EQ(server.requests(), std::vector<std::string>(1 + MAX_TRIES, "/patch/news.txt"))
        << "a server error is tried again";
}

}  // namespace
