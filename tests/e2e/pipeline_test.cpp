// Whole update runs against a real loopback server and real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>

#include "network/http_transfer.h"
#include "tests/support/environment.h"
#include "tests/support/gzip_data.h"
#include "tests/support/recorded_message_boxes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tests/support/unopenable_file.h"
#include "tools/tavrin_patch/publish/publish.h"
#include "update/update_worker.h"
#include "update/updater.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// First line of the texts for a run that failed after the manifest was read. The tests append the
// exact second line to it. The texts for an unreachable server and for a file list that was not
// obtained do not use it, so those are spelled out where they are expected.
const std::wstring NOT_UPDATED = L"The game was not updated and might not work properly:\n";

// Each test gets a version 5 tree published from `source` into `server`, a loopback server over
// that tree and an updater for the empty folder `game`. A test changes the served tree, the
// answers or the game folder, then calls run() and looks at the files, the texts and the request
// log. One updater and one log serve the whole test, so news, reports and request counts carry
// over from one run() to the next.
class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        setEnvironment("TAVRIN_CODE_PAGE", "UTF-8");
        // Transient failures are tried again as in the product, without its waits.
        updater.setLimits({{STALL_LIMIT_MS, LOW_SPEED_WINDOW_S, BODY_HOLD_MS, MAX_TRIES, 1, 4}});
        // These four files are what the later counts rest on. a.txt is also published as the news,
        // which is why the news text is expected to be "alpha". The others cover a nested path, a
        // name with a blank and an empty file, which still has a compressed copy of its own to
        // download.
        source.write("a.txt", "alpha");
        source.write("data/b.bin", std::string(100000, 'b'));
        source.write("data/maps/c d.map", "map with a space");
        source.write("news-free", "");
        PublishOptions options;
        options.gameDir = source.path();
        options.serverRoot = server.path();
        options.version = 5;
        options.newsFile = source.path() / "a.txt";
        ASSERT_TRUE(publish(options).ok());
        http = std::make_unique<TestHttpServer>(server.path());
    }

    // Runs one update on the worker thread while this thread plays the window:
    // it answers every problem report with `answer` and keeps the report texts.
    bool run(FullCheck fullCheck = FullCheck::No, bool answer = false) {
        // Set before the worker starts, and on every call, so that a full check asked for by one
        // run does not leak into the next.
        updater.status.fullCheck.store(fullCheck == FullCheck::Yes);
        std::atomic<bool> done{false};
        // An empty `address` means the fixture's own server. A test that destroys `http` must set
        // `address` first, or this would go through a null pointer.
        std::thread worker([&] {
            updater.runUpdate(address.empty() ? http->address() : address);
            done.store(true);
        });
        // This thread has to keep polling until runUpdate returns: joining at once would leave a
        // problem report with nobody to answer it.
        while (!done.load()) {
            if (updater.status.reportPending.load(std::memory_order_acquire)) {
                reports.push_back(updater.status.reportText.get());
                // The order matters. The text is taken while the report is still pending, and the
                // answer is stored before the pending flag is cleared with release order, so a
                // worker that sees the flag cleared through an acquire load also sees the answer.
                // A "no" stores nothing.
                if (answer) {
                    updater.status.reportContinue.store(true, std::memory_order_release);
                }
                updater.status.reportPending.store(false, std::memory_order_release);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Joined before the final state is read, and before `done` and the captured locals go out
        // of scope.
        worker.join();
        // True means only that the state is Finished. That includes a run the player continued
        // past a file that could not be checked, so tests also compare texts and files.
        return updater.status.state.load() == UpdateState::Finished;
    }

    // File by file: the standard library of the Windows build cannot copy a directory
    // tree into one that exists.
    void copyGame() {
        // The iterator names a folder before the files in it, so the parent exists by the time a
        // file is copied. The path relative to `source` is put under `game`: source/data/b.bin
        // becomes game/data/b.bin. Files that only `game` has are left alone.
        for (const auto& entry : fs::recursive_directory_iterator(source.path())) {
            const fs::path target = game.path() / entry.path().lexically_relative(source.path());
            if (entry.is_directory()) {
                fs::create_directories(target);
            } else {
                // Removed first: overwriting in place fails on some Windows runtimes.
                fs::remove(target);
                fs::copy_file(entry.path(), target);
            }
        }
    }

    // Compares the whole path as it was requested, percent-encoding included, and counts from the
    // start of the server over all runs of the test.
    int requestsFor(const std::string& path) const {
        std::vector<std::string> all = http->requests();
        return static_cast<int>(std::count(all.begin(), all.end(), path));
    }

    bool requested(const std::string& prefix) const {
        for (const std::string& path : http->requests()) {
            // rfind with position 0 can match only at the very start, so this is a "starts with"
            // test and does not search the rest of the path.
            if (path.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    // The tree as a publisher without compressed copies of the lists wrote it: the
    // run reads the plain texts.
    void withoutCompressedLists() const {
        // Only version 5 is touched, and only on disk: an answer set with http->on() for the same
        // path is not affected. The plain lists stay.
        fs::remove(server.path() / "patch/5/checksumms.txt.gz");
        fs::remove(server.path() / "patch/5/chunks.txt.gz");
    }

    std::wstring statusText() const { return updater.status.statusText.get(); }
    UpdateState state() const { return updater.status.state.load(); }

    // The order of the members matters. `messages`, `updater` and the server use paths of the
    // folders declared above them, so the folders must be built first and are destroyed last.
    TempDir source;
    TempDir server;
    TempDir game;
    // Message boxes of the transfer layer must not wait for a person here.
    TempDir logs;
    RecordedMessageBoxes messages{logs.path() / "messages.log"};
    // A pointer, because SetUp creates the server after publishing and one test destroys it to
    // have no server at all.
    std::unique_ptr<TestHttpServer> http;
    Updater updater{game.wide()};
    std::string address;
    // Grows over all runs of a test. A test that compares single runs has to clear it in between.
    std::vector<std::wstring> reports;
};

// The recorded version may have blanks and a line end around it, and a newer one is not taken back
// to 5. The run still counts as finished, leaves the record byte for byte as it was, requests
// nothing of version 5 and starts no install record.
TEST_F(PipelineTest, CurrentOrNewerInstallationEndsBeforeTheFileList) {
    for (const char* installed : {" 5\r\n", "6"}) {
        game.write("TavrinLauncher.ini", installed);
        EXPECT_TRUE(run());
        EXPECT_EQ(state(), UpdateState::Finished);
        EXPECT_EQ(statusText(), L"У вас установлена последняя версия игры!");
        EXPECT_EQ(game.read("TavrinLauncher.ini"), installed);
        EXPECT_FALSE(requested("/patch/5/"));
        EXPECT_FALSE(fs::exists(game.path() / "unins.ini"));
    }
}

TEST_F(PipelineTest, FullCheckOfACurrentInstallationExaminesEveryFile) {
    copyGame();
    // The recorded version equals the published one, so a normal run would stop here before the
    // file list. Only the full check makes this run go on.
    game.write("TavrinLauncher.ini", "5");
    EXPECT_TRUE(run(FullCheck::Yes));
    EXPECT_EQ(statusText(), L"All files have been checked and are up to date!");
    EXPECT_EQ(game.read("TavrinLauncher.ini"), "5");
    // The compressed copy of the list, and not the plain list, is what came.
    EXPECT_EQ(requestsFor("/patch/5/checksumms.txt.gz"), 1);
    EXPECT_EQ(requestsFor("/patch/5/checksumms.txt"), 0);
    EXPECT_FALSE(requested("/patch/5/files/"));
    // The four files written by SetUp: a.txt, data/b.bin, data/maps/c d.map and news-free.
    EXPECT_EQ(updater.status.filesDone.load(), 4);
}

// A tree without compressed copies of the lists, as earlier publishers wrote it, still
// updates from the plain texts.
TEST_F(PipelineTest, ATreeWithoutCompressedListsUpdatesFromThePlainOnes) {
    withoutCompressedLists();
    EXPECT_TRUE(run());
    EXPECT_EQ(statusText(), L"All files have been successfully updated!");
    for (const char* name : {"a.txt", "data/b.bin", "data/maps/c d.map", "news-free"}) {
        EXPECT_EQ(game.read(name), source.read(name)) << name;
    }
    // The missing copy is asked for once and not tried again, then the plain list is fetched once.
    EXPECT_EQ(requestsFor("/patch/5/checksumms.txt.gz"), 1);
    EXPECT_EQ(requestsFor("/patch/5/checksumms.txt"), 1);
}

TEST_F(PipelineTest, EmptyDirectoryIsBroughtUpToDate) {
    EXPECT_TRUE(run());
    EXPECT_EQ(statusText(), L"All files have been successfully updated!");
    for (const char* name : {"a.txt", "data/b.bin", "data/maps/c d.map", "news-free"}) {
        EXPECT_EQ(game.read(name), source.read(name)) << name;
        // The downloaded compressed copy must not stay beside the file it was unpacked to.
        EXPECT_FALSE(fs::exists(game.path() / (std::string(name) + ".gz"))) << name;
    }
    EXPECT_EQ(game.read("TavrinLauncher.ini"), "5");
    EXPECT_EQ(requestsFor("/patch/5/files/data/maps/c%20d.map.gz"), 1);
    EXPECT_NE(game.read("unins.ini").find("data/b.bin\r\n"), std::string::npos);
    EXPECT_TRUE(reports.empty());
}

TEST_F(PipelineTest, NoUsableManifestMeansTheServerIsUnreachable) {
    // The version must be there, be above zero and be given once. Every other manifest ends like a
    // server that cannot be reached, and no file list is asked for.
    const std::pair<const char*, std::string> manifests[] = {
        {"missing game version", "launcher_version = 101\n"},
        {"zero game version", "game_version = 0\n"},
        {"negative game version", "game_version = -3\n"},
        {"malformed manifest", "game_version = 5\ngame_version = 6\n"},
    };
    for (const auto& [what, body] : manifests) {
        http->on("/patch/latest.txt", HttpBehaviour::respond(200, body));
        EXPECT_FALSE(run()) << what;
        EXPECT_EQ(state(), UpdateState::ServerUnreachable) << what;
        EXPECT_EQ(statusText(), L"Ошибка подключения к серверу обновлений!");
    }
    // With the server gone, run() needs an address of its own, so `address` is set before the next
    // run.
    http.reset();
    address = "127.0.0.1:1";
    EXPECT_FALSE(run());
    EXPECT_EQ(state(), UpdateState::ServerUnreachable);
}

TEST_F(PipelineTest, FileListProblems) {
    const std::wstring notObtained =
        L"Игра не обновлена:\nОшибка загрузки файла с контрольными суммами!";
    const std::wstring corrupted = NOT_UPDATED + L"Corrupted patch info file!";
    std::string damaged = gzipMember(server.read("patch/5/checksumms.txt"));
    // One flipped bit in the middle keeps the length the same, so only unpacking the copy can show
    // the damage.
    damaged[damaged.size() / 2] ^= 0x01;
    struct Case {
        const char* what;
        const char* path;
        HttpBehaviour behaviour;
        std::wstring text;
    };
    // Each case changes one of the two lists. An empty plain list counts as not obtained, while an
    // empty compressed copy counts as corrupted. In the case past the cap, the repeated letter
    // packs down to a small body, so it is the unpacked size, one byte over LIST_MAX_BYTES, that
    // gets it refused.
    const Case cases[] = {
        {"no list", "/patch/5/checksumms.txt", HttpBehaviour::respond(404, "no such list"),
         notObtained},
        {"an empty list", "/patch/5/checksumms.txt", HttpBehaviour::respond(200, ""), notObtained},
        {"no usable line", "/patch/5/checksumms.txt",
         HttpBehaviour::respond(200, "\n\nonly one field\n"), corrupted},
        // The compressed copy is refused as a bad list, without falling back.
        {"a damaged copy", "/patch/5/checksumms.txt.gz", HttpBehaviour::respond(200, damaged),
         corrupted},
        {"an empty copy", "/patch/5/checksumms.txt.gz", HttpBehaviour::respond(200, ""), corrupted},
        {"a copy past the cap", "/patch/5/checksumms.txt.gz",
         HttpBehaviour::respond(200, gzipMember(std::string(LIST_MAX_BYTES + 1, 'x'))), corrupted},
        {"a copy without a usable line", "/patch/5/checksumms.txt.gz",
         HttpBehaviour::respond(200, gzipMember("\n\nonly one field\n")), corrupted},
    };
    for (const Case& c : cases) {
        // The order of these three calls matters. The plain list goes back to the good one on
        // disk, the copy is made missing so that the plain list is reached, and then the case
        // replaces one of them. In the cases for the copy a good plain list is therefore
        // available, and the corrupted text shows that it was not used.
        http->forget("/patch/5/checksumms.txt");
        http->on("/patch/5/checksumms.txt.gz", HttpBehaviour::respond(404, "none"));
        http->on(c.path, c.behaviour);
        EXPECT_FALSE(run()) << c.what;
        EXPECT_EQ(state(), UpdateState::PatchInfoFailed) << c.what;
        EXPECT_EQ(statusText(), c.text) << c.what;
        EXPECT_EQ(game.read("TavrinLauncher.ini"), "0") << c.what;
    }
    // The list without entries was still given to the install record.
    EXPECT_TRUE(fs::exists(game.path() / "unins.ini"));
}

TEST_F(PipelineTest, FilesThatCannotBeCheckedAskThePlayer) {
    copyGame();
    // Everything else in the folder is current, so a.txt is the only file in doubt. `locked` has
    // to live through both runs.
    fs::remove(game.path() / "a.txt");
    UnopenableFile locked = createUnopenableFile(game.path() / "a.txt");

    EXPECT_FALSE(run(FullCheck::No, false));
    EXPECT_EQ(state(), UpdateState::CheckFailed);
    EXPECT_EQ(statusText(), NOT_UPDATED + L"Some local files could not be checked!");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind(L"Following files could not be checked:\n", 0), 0u);

    // Going on does not help here: with the other three files current there is nothing to
    // download, so the run still fails, with a different text.
    EXPECT_FALSE(run(FullCheck::No, true));
    EXPECT_EQ(statusText(),
              NOT_UPDATED + L"No local files to update, but some could not be checked!");
    EXPECT_FALSE(requested("/patch/5/files/"));
}

TEST_F(PipelineTest, ContinuingPastUncheckableFilesStillDownloadsTheRest) {
    UnopenableFile locked = createUnopenableFile(game.path() / "a.txt");
    // The player chose to go on: the run counts as a success without that file.
    EXPECT_TRUE(run(FullCheck::No, true));
    EXPECT_EQ(statusText(), L"All files have been successfully updated!");
    EXPECT_EQ(game.read("data/b.bin"), source.read("data/b.bin"));
    EXPECT_EQ(requestsFor("/patch/5/files/a.txt.gz"), 0);
    // The file it could not check is not taken for current: the next run checks
    // every file again.
    EXPECT_EQ(game.read("TavrinLauncher.ini"), "0");
    // The result does not matter here, only that the list is fetched a second time. Had the first
    // run recorded version 5, this run would have ended before the list and the count would have
    // stayed at 1.
    run(FullCheck::No, true);
    EXPECT_EQ(requestsFor("/patch/5/checksumms.txt.gz"), 2);
}

// Names an address would read otherwise reach their own copies: each name is
// percent-encoded in the request, and the separators stay.
TEST_F(PipelineTest, NamesWithAddressCharactersReachTheirCopies) {
    const std::map<std::string, std::string> odd = {
        {"data/#1 100%.txt", "hash, blank and percent"},
        {"data/a%20b", "an escape that is a name"},
        {"#notes/a;b=c&d.txt", "fragment-looking folder"},
    };
    for (const auto& [name, content] : odd) {
        source.write(name, content);
    }
    PublishOptions options;
    options.gameDir = source.path();
    options.serverRoot = server.path();
    // Published as version 6 beside version 5 under the same root, so the manifest now names 6 and
    // the requests go to patch/6.
    options.version = 6;
    ASSERT_TRUE(publish(options).ok());
    EXPECT_TRUE(run());
    EXPECT_EQ(statusText(), L"All files have been successfully updated!");
    for (const auto& [name, content] : odd) {
        EXPECT_EQ(game.read(name), content) << name;
    }
    EXPECT_EQ(requestsFor("/patch/6/files/data/%231%20100%25.txt.gz"), 1);
    // The percent sign in the name is itself encoded, so a%20b is requested as a%2520b. Sent as it
    // is, it would be decoded to "a b", a different file.
    EXPECT_EQ(requestsFor("/patch/6/files/data/a%2520b.gz"), 1);
}

TEST_F(PipelineTest, DownloadProblemsAndLocalProblems) {
    // One missing copy fails the run, but the other files are still brought in. The recorded
    // version stays 0, so the next run does not take the folder for current.
    http->on("/patch/5/files/a.txt.gz", HttpBehaviour::respond(404, "gone"));
    EXPECT_FALSE(run());
    EXPECT_EQ(state(), UpdateState::DownloadFailed);
    EXPECT_EQ(statusText(), NOT_UPDATED + L"Some files had download issues.");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind(L"Following files could not be updated:\n", 0), 0u);
    EXPECT_EQ(game.read("TavrinLauncher.ini"), "0");
    EXPECT_EQ(game.read("data/b.bin"), source.read("data/b.bin"));

    // A folder where a staging file must be: the target cannot be written. Local
    // problems take precedence over the download problem that remains.
    fs::remove_all(game.path() / "data");
    // Writing a file below this name makes data/b.bin.tavrin-unpack a folder. The data folder was
    // removed just before so that b.bin is needed again, and a.txt still answers 404, so this run
    // meets both kinds of problem.
    game.write("data/b.bin.tavrin-unpack/in-the-way", "");
    EXPECT_FALSE(run());
    EXPECT_EQ(state(), UpdateState::LocalFilesFailed);
    EXPECT_EQ(statusText(), NOT_UPDATED +
                                L"Some files had local issues. They might be in use or you "
                                L"don't have access to them.");
}

// The texts, the problem list and its order do not depend on how many files are
// downloaded at once.
TEST_F(PipelineTest, ProblemsReadTheSameWhateverTheConnections) {
    http->on("/patch/5/files/news-free.gz", HttpBehaviour::respond(404, "gone"));
    http->on("/patch/5/files/a.txt.gz", HttpBehaviour::closeMidBody("cut", 1));
    std::vector<std::pair<std::wstring, std::vector<std::wstring>>> runs;
    for (const std::int32_t connections : {1, 4}) {
        // Both passes must start from the same empty folder, or the second would find files of the
        // first already current. Only the contents are removed, not the folder itself.
        for (const auto& entry : fs::directory_iterator(game.path())) {
            fs::remove_all(entry.path());
        }
        game.write("data/maps/c d.map.tavrin-unpack/in-the-way", "");
        updater.setConnections(connections);
        reports.clear();
        EXPECT_FALSE(run());
        runs.emplace_back(statusText(), reports);
    }
    EXPECT_EQ(runs[0].first, NOT_UPDATED +
                                 L"Some files had local issues. They might be in use or "
                                 L"you don't have access to them.");
    ASSERT_EQ(runs[0].second.size(), 1u);
    // The report follows a fixed order, a.txt before news-free, even with four connections, where
    // downloads can end in another order.
    EXPECT_LT(runs[0].second[0].find(L"a.txt"), runs[0].second[0].find(L"news-free"));
    EXPECT_EQ(runs[1], runs[0]);
}

// One connection per parallel transfer serves the whole run, texts and files alike.
TEST_F(PipelineTest, ARunKeepsItsConnectionsOpen) {
    http->keepConnectionsAlive();
    updater.setConnections(2);
    EXPECT_TRUE(run());
    EXPECT_EQ(statusText(), L"All files have been successfully updated!");
    // At least seven: the manifest, the news, the compressed file list and the four files.
    EXPECT_GE(http->requests().size(), 7u);
    EXPECT_LE(http->connectionsAccepted(), 2u);
}

TEST_F(PipelineTest, AListNamingTheLaunchersOwnFilesCannotReplaceThem) {
    game.write("unins.ini", "recorded.dat\r\n");
    // The altered list is served under the plain name, so the compressed copy has to go or the run
    // would read that instead.
    withoutCompressedLists();
    const std::string list = server.read("patch/5/checksumms.txt");
    std::string hostile = list;
    // The launcher's own records, its staging name and a name with the unpack suffix. The run is
    // expected to pass over such rows and still finish: a failed run would let a list block
    // updates, and a followed row would overwrite the launcher's records.
    for (const char* own : {"unins.ini", "TavrinLauncher.ini", "TavrinLauncher.staging",
                            "data/b.bin.tavrin-unpack"}) {
        hostile += std::string(own) + "\t5\t25\t00000000\t" + std::string(64, 'a') + "\n";
    }
    http->on("/patch/5/checksumms.txt", HttpBehaviour::respond(200, hostile));
    EXPECT_TRUE(run());
    // The record keeps the line it had before the run at its start, so it was added to and not
    // replaced.
    EXPECT_EQ(game.read("unins.ini").rfind("recorded.dat\r\n", 0), 0u);
    EXPECT_EQ(game.read("unins.ini").find("TavrinLauncher"), std::string::npos);
    EXPECT_EQ(game.read("TavrinLauncher.ini"), "5");
    EXPECT_FALSE(requested("/patch/5/files/unins.ini"));
}

// Texts past their caps fail like failed fetches, after a bounded amount of data.
TEST_F(PipelineTest, EndlessTextsFailLikeFailedFetches) {
    const std::string block(256 * 1024, 'n');
    http->on("/patch/news.txt", HttpBehaviour::endless(block));
    EXPECT_TRUE(run()) << "the run goes on without news";
    EXPECT_TRUE(updater.status.newsText.isEmpty());

    for (const char* list : {"/patch/5/checksumms.txt.gz", "/patch/5/checksumms.txt"}) {
        http->on(list, HttpBehaviour::endless(block));
        // The first run has already brought the folder to version 5, so a full check is needed for
        // the run to get as far as the list.
        EXPECT_FALSE(run(FullCheck::Yes)) << list;
        EXPECT_EQ(state(), UpdateState::PatchInfoFailed) << list;
        // The plain list is the one asked for when there is no copy.
        http->on("/patch/5/checksumms.txt.gz", HttpBehaviour::respond(404, "none"));
    }

    http->on("/patch/latest.txt", HttpBehaviour::endless("game_version = 5\n"));
    EXPECT_FALSE(run());
    EXPECT_EQ(state(), UpdateState::ServerUnreachable);
}

TEST_F(PipelineTest, ATricklingServerCannotHoldTheRun) {
    // Each try is cut off by the low-speed rule; no try starts after the budget.
    updater.setLimits({{STALL_LIMIT_MS, 1, BODY_HOLD_MS, MAX_TRIES, 1, 4, 2000}});
    withoutCompressedLists();
    http->on("/patch/5/checksumms.txt",
             HttpBehaviour::drip(server.read("patch/5/checksumms.txt"), 1, 300ms));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(run());
    EXPECT_EQ(state(), UpdateState::PatchInfoFailed);
    // At one byte every 300 ms the list of several hundred bytes would take over a minute. Ten
    // seconds leaves a slow machine room beyond the budget and still tells the two apart.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST_F(PipelineTest, NewsIsFetchedOncePerProcess) {
    EXPECT_TRUE(run());
    // The full check makes the second run do all its work again, and even then the news is not
    // asked for. The text from the first run stays.
    EXPECT_TRUE(run(FullCheck::Yes));
    EXPECT_EQ(requestsFor("/patch/news.txt"), 1);
    EXPECT_EQ(updater.status.newsText.get(), L"alpha");
}

TEST_F(PipelineTest, NewsIsFetchedAgainWhileItFails) {
    http->on("/patch/news.txt", HttpBehaviour::respond(500, "busy"));
    EXPECT_TRUE(run());
    EXPECT_TRUE(run());
    // An answer of 500 counts as transient, so one run uses up all MAX_TRIES. The second run finds
    // the installation current and still asks for the news.
    EXPECT_EQ(requestsFor("/patch/news.txt"), 2 * MAX_TRIES) << "each run tries it again";
    EXPECT_TRUE(updater.status.newsText.isEmpty());
}

// Content that does not compress: its copy is large enough for a chunk index.
std::string noise(std::size_t size, std::uint64_t seed) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        // The unsigned product wraps modulo 2^64, which is the intended arithmetic. The top byte
        // is taken because the low bits of such a generator repeat quickly: with this odd factor
        // and odd addend the lowest bit just alternates. A given seed always yields the same
        // bytes.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        c = static_cast<char>(seed >> 56);
    }
    return bytes;
}

// The chunk list names only files with an index: a changed pack comes by its changed
// chunks, a changed small file whole, from the compressed chunk list or the plain one.
TEST_F(PipelineTest, OnlyFilesWithAnIndexComeByChunks) {
    for (const bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "compressed lists" : "plain lists");
        // Both passes publish versions 6 and 7, so the second must not find the tree of the first.
        // The source files are written anew for the same reason.
        fs::remove_all(server.path() / "patch");
        std::string pack = noise(400 * 1024, 3);
        source.write("data/pack.bin", pack);
        source.write("a.txt", "alpha");
        PublishOptions options;
        options.gameDir = source.path();
        options.serverRoot = server.path();
        options.version = 6;
        ASSERT_TRUE(publish(options).ok());
        // Copied between the two publishes, so the game folder holds version 6 exactly when
        // version 7 comes out.
        copyGame();
        game.write("TavrinLauncher.ini", "6");
        // Overwrites 100 bytes at offset 204800 and keeps the size at 409600. Nothing after the
        // change moves, so most of the pack can be reused from the local file.
        pack.replace(200 * 1024, 100, 100, 'x');
        source.write("data/pack.bin", pack);
        source.write("a.txt", "alpha of version 7");
        options.version = 7;
        ASSERT_TRUE(publish(options).ok());
        const std::string chunkList = server.read("patch/7/chunks.txt");
        EXPECT_EQ(chunkList.rfind("data/pack.bin\t", 0), 0u);
        // The first line end is also the last character, so the list has exactly one row. a.txt
        // changed too, but has no row.
        EXPECT_EQ(chunkList.find('\n'), chunkList.size() - 1) << "one row: the pack's";
        if (!compressed) {
            fs::remove(server.path() / "patch/7/checksumms.txt.gz");
            fs::remove(server.path() / "patch/7/chunks.txt.gz");
        }
        // The server's logs run on over both passes. The counts are taken after publishing and
        // before the update, so that only this run's requests are looked at.
        const std::size_t earlier = http->requests().size();
        const std::size_t earlierRanges = http->rangeRequests().size();
        EXPECT_TRUE(run());
        EXPECT_EQ(statusText(), L"All files have been successfully updated!");
        // Compared inside EXPECT_TRUE so that a failure does not print 400 KB of binary data.
        EXPECT_TRUE(game.read("data/pack.bin") == pack);
        EXPECT_EQ(game.read("a.txt"), "alpha of version 7");
        const std::vector<std::string> all = http->requests();
        const std::vector<std::string> requests(all.begin() + static_cast<std::ptrdiff_t>(earlier),
                                                all.end());
        const auto count = [&](const std::string& path) {
            return std::count(requests.begin(), requests.end(), path);
        };
        EXPECT_GT(http->rangeRequests().size(), earlierRanges);
        EXPECT_EQ(count("/patch/7/chunks/data/pack.bin.idx"), 1);
        EXPECT_EQ(count("/patch/7/files/a.txt.gz"), 1);
        EXPECT_EQ(count("/patch/7/chunks.txt.gz"), 1);
        // The compressed chunk list is asked for in both passes. The plain one is fetched only
        // when the copy is missing: 0 times in the first pass, once in the second.
        EXPECT_EQ(count("/patch/7/chunks.txt"), compressed ? 0 : 1);
        for (const std::string& path : requests) {
            EXPECT_EQ(path.find("a.txt.idx"), std::string::npos) << path;
        }
    }
}

}  // namespace
