// The operator tool as a whole process: publish a game, update directories from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/file_lock.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace fs = std::filesystem;

namespace {

// Drives publish, update, verify, prune, keygen and resign as separate processes and judges them
// by exit status, output, the files left on disk and the requests the server saw. The fixture
// publishes a small game as version 3 from source into server, which a loopback HTTP server
// offers, and update() brings the initially empty game directory up to it. Tests then disturb one
// side, by an edit, a held lock, a failing path or a new version, and compare the trees again.
// Status 2 stands for a refused command line, 1 for a command that failed or found problems, and
// 8, 11 and 12 for updates that did not complete.
const std::map<std::string, std::string> NO_DISPLAY = {{"DISPLAY", ""}};

class TavrinPatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        source.write("bin/TavrinClient.exe", "client");
        source.write("data/big.pak", std::string(300000, 'q'));
        // The space in this name is deliberate input for the address encoding: the request for it
        // must carry %20.
        source.write("data/level 1.map", "level one");
        source.write("readme.txt", "hello");
        ChildResult published =
            tool({"publish", source.path().string(), server.path().string(), "--version", "3"});
        ASSERT_EQ(published.exitCode, 0) << published.errors;
    }

    ChildResult tool(const std::vector<std::string>& arguments) {
        return runChild(builtProgram("tavrin-patch"), arguments, NO_DISPLAY);
    }

    ChildResult update(std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments{"update", game.path().string(), "--server",
                                           http.address()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return tool(arguments);
    }

    // Walks the source only, so files that exist just in the game directory, such as those an
    // update keeps for itself, do not count as a difference.
    void expectSameTree() {
        for (const auto& entry : fs::recursive_directory_iterator(source.path())) {
            if (entry.is_regular_file()) {
                std::string relative = entry.path().lexically_relative(source.path()).string();
                EXPECT_EQ(game.read(relative), source.read(relative)) << relative;
            }
        }
    }

    // Every file and folder of the game directory with its content.
    std::map<std::string, std::string> gameContents() const {
        // A map orders the entries by path, so two snapshots compare equal whatever order the
        // directory is walked in.
        std::map<std::string, std::string> contents;
        for (const auto& entry : fs::recursive_directory_iterator(game.path())) {
            const std::string relative =
                entry.path().lexically_relative(game.path()).generic_string();
            // Folders get a marker in place of content, so that one which appears or vanishes,
            // even empty, changes the snapshot.
            contents[relative] = entry.is_regular_file() ? game.read(relative) : "<folder>";
        }
        return contents;
    }

    // The server directory is declared before http, which is built from its path and is destroyed
    // before it.
    TempDir source;
    TempDir server;
    TempDir game;
    TestHttpServer http{server.path()};
};

TEST_F(TavrinPatchTest, UpdateBringsAnEmptyDirectoryToThePublishedState) {
    ChildResult first = update();
    EXPECT_EQ(first.exitCode, 0) << first.errors;
    EXPECT_EQ(first.output, "All files have been successfully updated!\n");
    expectSameTree();

    // Nothing changed since the first run, so this one also ends with 0 but says that the latest
    // version is already installed.
    ChildResult second = update();
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.output, "У вас установлена последняя версия игры!\n");
}

TEST_F(TavrinPatchTest, ADirectoryAnotherRunHoldsIsLeftAsItWasAndTheRunSaysWhy) {
    ASSERT_EQ(update().exitCode, 0);
    // Both writes give a run that ignored the lock something to touch: an edited file to repair
    // and a partial download to continue or remove.
    game.write("data/level 1.map", "edited by the player");
    game.write("data/big.pak.tavrin-download", "another run's partial download");
    const auto before = gameContents();
    const std::size_t requestsBefore = http.requests().size();
    {
        // The test process holds the lock itself for the length of this block, in the place where
        // an update looks for it.
        const platform::FileLock other((game.path() / "TavrinLauncher.lock").wstring());
        ASSERT_EQ(other.state(), platform::LockState::Held);
        // A second snapshot is needed because the lock file now lies in the directory, which the
        // earlier one does not include.
        const auto held = gameContents();
        ChildResult refused = update({"--full-check"});
        EXPECT_EQ(refused.exitCode, 12) << refused.errors;
        EXPECT_EQ(refused.output,
                  "The game was not updated:\nAnother update of this game is running!\n");
        EXPECT_EQ(gameContents(), held) << "nothing is touched while another run holds it";
        EXPECT_EQ(http.requests().size(), requestsBefore) << "the server is not asked";
    }
    // Leaving the block released the lock and removed its file, so the directory must equal the
    // snapshot taken before it.
    EXPECT_EQ(gameContents(), before) << "the holder's lock file goes with its lock";

    // A lock file that a killed run left behind holds nothing.
    game.write("TavrinLauncher.lock", "");
    // Only a held lock stops an update. The leftover file alone does not, and it is gone after the
    // run.
    ChildResult repaired = update({"--full-check"});
    EXPECT_EQ(repaired.exitCode, 0) << repaired.errors;
    expectSameTree();
    EXPECT_FALSE(fs::exists(game.path() / "TavrinLauncher.lock"));
}

TEST_F(TavrinPatchTest, FullCheckRepairsExactlyTheChangedFile) {
    ASSERT_EQ(update().exitCode, 0);
    game.write("data/level 1.map", "level one, edited");
    // The server's record keeps growing over the whole test, so this count marks where the
    // requests of the repair begin.
    const std::size_t before = http.requests().size();
    ChildResult repaired = update({"--full-check"});
    EXPECT_EQ(repaired.exitCode, 0) << repaired.errors;
    EXPECT_EQ(repaired.output, "All files have been successfully updated!\n");
    expectSameTree();
    std::vector<std::string> requests = http.requests();
    std::vector<std::string> downloads;
    for (std::size_t i = before; i < requests.size(); ++i) {
        // The manifest and the list are asked for as well; only paths below /files/ are downloads
        // of game files.
        if (requests[i].find("/files/") != std::string::npos) {
            downloads.push_back(requests[i]);
        }
    }
    // Comparing the whole vector proves that the edited file was fetched once and no other file
    // was fetched. The request names the packed copy, with the space encoded.
    EXPECT_EQ(downloads, std::vector<std::string>{"/patch/3/files/data/level%201.map.gz"});
}

TEST_F(TavrinPatchTest, FinalStateIsTheExitStatus) {
    // One file fails while the rest of the tree stays available, which leads to status 11 and a
    // report rather than to a failed connection.
    http.on("/patch/3/files/readme.txt.gz", HttpBehaviour::respond(404, "gone"));
    ChildResult failed = update({"--on-problems", "continue"});
    EXPECT_EQ(failed.exitCode, 11);
    EXPECT_NE(failed.errors.find("Following files could not be updated:"), std::string::npos);

    // Here no server answers at all, so the run ends with 8 and the message says that connecting
    // to the update server failed.
    ChildResult unreachable = tool({"update", game.path().string(), "--server", "127.0.0.1:1"});
    EXPECT_EQ(unreachable.exitCode, 8);
    EXPECT_EQ(unreachable.output, "Ошибка подключения к серверу обновлений!\n");
}

// The log a player sends to support tells which file failed and why, and never the
// credentials of the address.
TEST_F(TavrinPatchTest, TheLogOfAFailedRunNamesTheFileAndItsCause) {
    http.on("/patch/3/files/readme.txt.gz", HttpBehaviour::respond(404, "gone"));
    // The log is put into the source directory only so that source.read() can fetch it afterwards;
    // nothing is published from there again in this test.
    const fs::path log = source.path() / "support.log";
    // The user name and password stand before the @ of the address. The expected lines below hold
    // the same address without them.
    const std::string address = "http://player:hunter2@" + http.address();
    ChildResult failed = tool({"update", game.path().string(), "--server", address, "--log",
                               log.string(), "--on-problems", "continue"});
    EXPECT_EQ(failed.exitCode, 11) << failed.errors;
    const std::string text = source.read("support.log");
    const std::string served = "http://" + http.address() + "/patch/3";
    // Each piece is searched for on its own, so their order in the log is not checked. The list
    // includes a file that succeeded, as the log records those too.
    for (const std::string& expected : std::vector<std::string>{
             " run started: launcher version ",
             "server http://" + http.address() + ", game directory",
             " file readme.txt from " + served + ": download failed (HTTP status 404), 0 bytes in ",
             " file data/big.pak from " + served + ": obtained and checked, ",
             " problem report: Following files could not be updated:",
             " run ended in state 11: "}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin\n" << text;
    }
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_EQ(text.find("player"), std::string::npos) << text;
}

TEST_F(TavrinPatchTest, VerifyListsProblemsAndSaysSoInItsExitStatus) {
    ChildResult good = tool({"verify", server.path().string()});
    EXPECT_EQ(good.exitCode, 0) << good.output;
    EXPECT_EQ(good.output, "");

    fs::remove(server.path() / "patch/3/files/readme.txt.gz");
    // Verify takes a directory or a server address, and both must report the same missing file in
    // the same words.
    for (const std::string& tree : {server.path().string(), http.address()}) {
        ChildResult broken = tool({"verify", tree, "--version", "3"});
        EXPECT_EQ(broken.exitCode, 1);
        EXPECT_EQ(broken.output, "patch/3/files/readme.txt.gz: missing\n") << tree;
    }
}

TEST_F(TavrinPatchTest, NextVersionsAndPruneKeepTheTreeSmall) {
    source.write("readme.txt", "hello again");
    // Without --version a publish takes the number after the published one: 3 leads to 4, then 4
    // to 5, although the source does not change between the two.
    for (int next : {4, 5}) {
        ChildResult published = tool({"publish", source.path().string(), server.path().string()});
        ASSERT_EQ(published.exitCode, 0) << published.errors;
        EXPECT_NE(published.errors.find("Published version " + std::to_string(next)),
                  std::string::npos)
            << published.errors;
    }
    // Of versions 3, 4 and 5 the two newest stay, so 3 is the only one removed.
    ChildResult pruned = tool({"prune", server.path().string(), "--keep", "2"});
    EXPECT_EQ(pruned.exitCode, 0) << pruned.errors;
    EXPECT_EQ(pruned.errors, "Removed version 3\n");
    EXPECT_FALSE(fs::exists(server.path() / "patch/3"));
    EXPECT_TRUE(fs::exists(server.path() / "patch/4/checksumms.txt"));
    // An update of an empty directory after the prune shows that nothing version 5 needs went away
    // with version 3.
    ChildResult updated = update();
    EXPECT_EQ(updated.exitCode, 0) << updated.errors;
    expectSameTree();
}

TEST_F(TavrinPatchTest, BadInputIsRefusedClearly) {
    const std::string missing = (game.path() / "missing").string();
    // These calls must be refused with status 2 and the usage text: a missing or unknown command,
    // a missing argument, a value out of range such as zero jobs, or an option without the one it
    // depends on, such as --expires without --sign-key.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"update", game.path().string()},
        {"update", missing, "--server", http.address()},
        {"update", game.path().string(), "--server", http.address(), "--bogus"},
        {"update", game.path().string(), "--server", http.address(), "--on-problems", "maybe"},
        {"publish", source.path().string()},
        {"publish", source.path().string(), server.path().string(), "--version", "x"},
        {"publish", source.path().string(), server.path().string(), "--jobs", "0"},
        {"verify"},
        {"verify", server.path().string(), "--version", "-1"},
        {"prune", server.path().string()},
        {"prune", server.path().string(), "--keep", "0"},
        {"publish", source.path().string(), server.path().string(), "--version", "4", "--launcher",
         "x"},
        {"publish", source.path().string(), server.path().string(), "--expires", "30d"},
        {"resign", server.path().string()},
        {"resign", server.path().string(), "--expires", "30d"},
    };
    for (const auto& arguments : cases) {
        ChildResult result = tool(arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.errors.find("usage:"), std::string::npos);
    }
    // This command line is well formed and fails only when the game directory is looked for, so
    // publish ends with 1. An update of a missing directory, in the table above, ends with 2.
    ChildResult noGame = tool({"publish", missing, server.path().string(), "--version", "4"});
    EXPECT_EQ(noGame.exitCode, 1);
    EXPECT_NE(noGame.errors.find("not a directory"), std::string::npos);
    EXPECT_FALSE(fs::exists(server.path() / "patch/4"));
    // The manifest still names version 3, so none of the refused calls published anything.
    EXPECT_NE(server.read("patch/latest.txt").find("game_version = 3"), std::string::npos);
}

TEST_F(TavrinPatchTest, SignedTreeIsUpdatedOnlyWithATrustedKey) {
    TempDir keys;
    const auto key = [&](const std::string& name) { return (keys.path() / name).string(); };
    ChildResult made = tool({"keygen", key("a.pem"), key("a.pub")});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    EXPECT_EQ(made.output, keys.read("a.pub"));
    ASSERT_EQ(tool({"keygen", key("b.pem"), key("b.pub")}).exitCode, 0);
    // The private key file exists already, so keygen refuses even though the public key's path is
    // new.
    ChildResult again = tool({"keygen", key("a.pem"), key("c.pub")});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.errors.find("refusing to overwrite"), std::string::npos);

    // A public key cannot sign. The failed publish must leave no version folder, and the same
    // number 4 is then used for the good one.
    ChildResult wrongKey = tool({"publish", source.path().string(), server.path().string(),
                                 "--version", "4", "--sign-key", key("a.pub")});
    EXPECT_EQ(wrongKey.exitCode, 1);
    EXPECT_FALSE(fs::exists(server.path() / "patch/4"));
    ChildResult published = tool({"publish", source.path().string(), server.path().string(),
                                  "--version", "4", "--sign-key", key("a.pem")});
    ASSERT_EQ(published.exitCode, 0) << published.errors;

    // A well-formed key that did not sign this tree: the run ends with 8 before anything is
    // written into the game directory.
    ChildResult refused = update({"--public-key", key("b.pub")});
    EXPECT_EQ(refused.exitCode, 8);
    EXPECT_EQ(refused.output, "The update server's answer could not be verified!\n");
    EXPECT_TRUE(fs::is_empty(game.path()));
    // A private key file given as a public key is a mistake in the command line, hence 2 and not
    // 8.
    EXPECT_EQ(update({"--public-key", key("a.pem")}).exitCode, 2);

    // The option may be repeated and one matching key is enough. The right one comes second, so a
    // mismatch with the first must not end the check.
    ChildResult updated = update({"--public-key", key("b.pub"), "--public-key", key("a.pub")});
    EXPECT_EQ(updated.exitCode, 0) << updated.errors;
    expectSameTree();
}

// An operator gives the signed manifest an expiry and refreshes it with resign, which
// changes nothing but the manifest and the signature files.
TEST_F(TavrinPatchTest, ExpiringSignaturesAreRefreshedByResign) {
    TempDir keys;
    const std::string pem = (keys.path() / "a.pem").string();
    const std::string pub = (keys.path() / "a.pub").string();
    ASSERT_EQ(tool({"keygen", pem, pub}).exitCode, 0);
    keys.write("news.txt", "Headline\nBody\n01.01.2026\nhttps://news.invalid/a\n");
    // In turn: no unit, zero, an unknown unit, no number, a negative number and a number too
    // large. The forms accepted further down are "30d" and "12h".
    for (const char* duration : {"30", "0d", "30m", "d", "-3d", "99999d"}) {
        ChildResult refused = tool({"publish", source.path().string(), server.path().string(),
                                    "--sign-key", pem, "--expires", duration});
        EXPECT_EQ(refused.exitCode, 2) << duration;
        EXPECT_NE(refused.errors.find("--expires takes"), std::string::npos) << duration;
    }
    // Version 4 is still free here, as a publish refuses a number that is not above the published
    // one.
    ChildResult published = tool({"publish", source.path().string(), server.path().string(),
                                  "--version", "4", "--sign-key", pem, "--expires", "30d", "--news",
                                  (keys.path() / "news.txt").string()});
    ASSERT_EQ(published.exitCode, 0) << published.errors;
    // The leading newline ties the match to the start of a line.
    EXPECT_NE(server.read("patch/latest.txt").find("\nexpires = "), std::string::npos);
    EXPECT_TRUE(fs::exists(server.path() / "patch/news.txt.sig"));
    // Kept for comparison after each resign, which must leave the list byte for byte the same.
    const std::string list = server.read("patch/4/checksumms.txt");

    struct Case {
        std::vector<std::string> options;
        bool expires;
    };
    // The order matters: the tree starts with an expiry from the publish, the first resign has no
    // --expires and so drops it, and the second brings one back.
    const Case cases[] = {{{}, false}, {{"--expires", "12h"}, true}};
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"resign", server.path().string(), "--sign-key", pem};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        ChildResult resigned = tool(arguments);
        ASSERT_EQ(resigned.exitCode, 0) << resigned.errors;
        EXPECT_NE(resigned.errors.find("version 4"), std::string::npos);
        const std::string manifest = server.read("patch/latest.txt");
        EXPECT_NE(manifest.find("game_version = 4\n"), std::string::npos);
        // Compares two booleans, so an expiry that stays when it should go fails just as a missing
        // one does.
        EXPECT_EQ(manifest.find("expires = ") != std::string::npos, c.expires);
        EXPECT_EQ(server.read("patch/4/checksumms.txt"), list);
        EXPECT_FALSE(fs::exists(server.path() / "patch/.resigning"));
        // Emptied so that the update has to obtain the whole game under the new signature. The
        // directory is made again because an update of a missing one is refused.
        fs::remove_all(game.path());
        fs::create_directory(game.path());
        ChildResult updated = update({"--public-key", pub});
        EXPECT_EQ(updated.exitCode, 0) << updated.errors;
        expectSameTree();
    }
}

}  // namespace
