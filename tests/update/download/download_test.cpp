#include "update/download/download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "foundation/paths.h"
#include "network/http_transfer.h"
#include "platform/system.h"
#include "tests/support/gzip_data.h"
#include "tests/support/recorded_message_boxes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "update/download/free_space.h"
#include "update/format/checksums.h"
#include "update/format/launcher_files.h"
#include "update/game_dir/install_record.h"
#include "update/game_dir/staging.h"
#include "update/run_context.h"
#include "update/updater.h"

namespace {

namespace fs = std::filesystem;

void writeGzip(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << gzipMember(content);
}

void truncateToHalf(const fs::path& path) {
    fs::resize_file(path, fs::file_size(path) / 2);
}

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        HttpTransfer::initialise();
        updater.setLimits(LIMITS);
    }

    // Only a download's size decides whether it reaches the disk, however slow the
    // machine; the tests of the hold's time set it themselves. Transient failures are
    // tried again without the product's waits.
    static inline const RunLimits LIMITS{
        {STALL_LIMIT_MS, LOW_SPEED_WINDOW_S, 60000, MAX_TRIES, 1, 4}};

    std::string patchBase() const { return server.address() + "/patch/5"; }
    fs::path servedCopy(const std::string& path) const {
        return served.path() / "patch/5/files" / (path + ".gz");
    }

    // Puts the compressed copy of `content` on the server and returns its list entry,
    // marked for download.
    ListEntry publish(const std::string& path, const std::string& content) {
        writeGzip(servedCopy(path), content);
        return listed(path, content);
    }
    // The list entry for what the server holds now, unpacking to `content`.
    ListEntry listed(const std::string& path, const std::string& content) const {
        ListEntry entry;
        entry.path = path;
        entry.size = static_cast<std::int32_t>(content.size());
        entry.crc = crcHexOf(content);
        entry.compressedSize = static_cast<std::int32_t>(fs::file_size(servedCopy(path)));
        entry.sha256 = fileSha256Hex(servedCopy(path).wstring());
        entry.needsUpdate = true;
        return entry;
    }

    DownloadResult download(std::vector<ListEntry>& entries) {
        std::int32_t count = 0;
        std::int32_t bytes = 0;
        for (const ListEntry& entry : entries) {
            count += entry.needsUpdate ? 1 : 0;
            bytes += entry.needsUpdate ? entry.compressedSize : 0;
        }
        RunContext run = updater.beginRun();
        return downloadFiles(run.downloadRequest(patchBase()), entries, {0, count, bytes},
                             measureSpace(game.wide(), entries));
    }

    // What a download phase of `entries` with `connections` left in a fresh game
    // directory, which `prepare` may fill first.
    struct Ending {
        std::vector<std::pair<bool, std::wstring>> failures;
        std::int32_t problems = 0;
        std::int32_t localProblems = 0;
        std::int32_t filesDone = 0;
        std::vector<std::string> tree;
    };
    Ending endingWith(std::int32_t connections, std::vector<ListEntry> entries,
                      const std::function<void(TempDir&)>& prepare = {}) const {
        TempDir target;
        if (prepare) {
            prepare(target);
        }
        Updater parallel{target.wide()};
        parallel.setLimits(LIMITS);
        parallel.setConnections(connections);
        std::int64_t bytes = 0;
        for (const ListEntry& entry : entries) {
            bytes += entry.compressedSize;
        }
        RunContext run = parallel.beginRun();
        const DownloadResult result =
            downloadFiles(run.downloadRequest(patchBase()), entries,
                          {0, static_cast<std::int32_t>(entries.size()), bytes},
                          measureSpace(target.wide(), entries));
        Ending ending{
            {}, result.problems, result.localProblems, parallel.status.filesDone, target.tree()};
        for (const ListEntry& entry : entries) {
            ending.failures.emplace_back(entry.failed, entry.errorText);
        }
        return ending;
    }
    static void expectSameEnding(const Ending& ending, const Ending& expected) {
        EXPECT_EQ(ending.failures, expected.failures);
        EXPECT_EQ(ending.problems, expected.problems);
        EXPECT_EQ(ending.localProblems, expected.localProblems);
        EXPECT_EQ(ending.filesDone, expected.filesDone);
        EXPECT_EQ(ending.tree, expected.tree);
    }

    TempDir served;
    TempDir game;
    TempDir logDir;
    // The write error box is recorded, never left waiting.
    RecordedMessageBoxes messages{logDir.path() / "messages.log"};
    TestHttpServer server{served.path()};
    Updater updater{game.wide()};
};

TEST_F(DownloadTest, VerifiedCopiesReplaceTheGameFilesAndLeaveNothingBehind) {
    const std::string small = "hello";
    const std::string large = sampleContent(300000);
    game.write("readme.txt", "an older, longer readme");
    // A path listed with backslashes, answered by the server under that very name.
    ListEntry maps = publish("data/maps/a b.dat", large);
    maps.path = "data\\maps\\a b.dat";
    server.on("/patch/5/files/data\\maps\\a%20b.dat.gz",
              HttpBehaviour::respond(200, served.read("patch/5/files/data/maps/a b.dat.gz")));
    ListEntry current;
    current.path = "current.dat";
    current.failed = true;
    std::vector<ListEntry> entries = {publish("readme.txt", small), current, maps};
    updater.status.bytesDone = 77;

    DownloadResult result = download(entries);

    EXPECT_EQ(result.problems, 0);
    EXPECT_EQ(result.localProblems, 0);
    EXPECT_EQ(game.read("readme.txt"), small);
    EXPECT_TRUE(game.read("data/maps/a b.dat") == large);
    const std::vector<std::string> tree = {"data/", "data/maps/", "data/maps/a b.dat",
                                           "readme.txt"};
    EXPECT_EQ(game.tree(), tree) << "no copy, staging file or journal stays";
    for (const ListEntry& entry : entries) {
        EXPECT_FALSE(entry.failed) << entry.path;
    }

    const UpdateStatus& status = updater.status;
    EXPECT_EQ(status.state, UpdateState::UpdatingFiles);
    EXPECT_EQ(status.filesDone, 2);
    EXPECT_EQ(status.filesTotal, 2);
    EXPECT_EQ(status.bytesDone, entries[0].compressedSize + entries[2].compressedSize);
    EXPECT_EQ(status.bytesTotal, status.bytesDone.load());
    EXPECT_EQ(status.fileBytesDone, entries[2].compressedSize);
    EXPECT_EQ(status.fileBytesTotal, entries[2].compressedSize);
    EXPECT_EQ(status.currentFile.get(), L"data\\maps\\a b.dat");
    EXPECT_EQ(status.statusText.get(), L"Initializing...") << "the status line is left alone";

    // The listed path goes into the address unchanged, spaces aside. Files downloaded
    // at once may reach the server in any order.
    const std::vector<std::string> expected = {"/patch/5/files/data\\maps\\a%20b.dat.gz",
                                               "/patch/5/files/readme.txt.gz"};
    std::vector<std::string> requests = server.requests();
    std::sort(requests.begin(), requests.end());
    EXPECT_EQ(requests, expected);
}

TEST_F(DownloadTest, NothingMarkedDownloadsNothingButClearsFailures) {
    std::vector<ListEntry> entries(2);
    entries[0].path = "a.dat";
    entries[1].path = "b.dat";
    entries[0].failed = entries[1].failed = true;
    updater.status.filesTotal = 9;
    DownloadResult result = download(entries);
    EXPECT_EQ(result.problems, 0);
    EXPECT_EQ(result.localProblems, 0);
    EXPECT_FALSE(entries[0].failed);
    EXPECT_FALSE(entries[1].failed);
    EXPECT_EQ(updater.status.filesTotal, 0);
    EXPECT_EQ(updater.status.state, UpdateState::UpdatingFiles);
    EXPECT_TRUE(server.requests().empty());
}

// Every way a file can fail keeps the old file as it was, leaves no download, staging
// file, error page or new folder behind, and names the real cause: the server's or
// this computer's.
TEST_F(DownloadTest, EachFailureKeepsTheOldFileAndNamesItsCause) {
    struct Case {
        const char* name;
        std::function<void(ListEntry&)> spoil;
        const wchar_t* errorText;
        std::int32_t localProblems;
    };
    auto served = [&](const ListEntry& e) { return "/patch/5/files/" + e.path + ".gz"; };
    const Case cases[] = {
        {"not_found",
         [&](ListEntry& e) { server.on(served(e), HttpBehaviour::respond(404, "<html/>")); },
         L"downloading unsuccessful", 0},
        {"server_error",
         [&](ListEntry& e) { server.on(served(e), HttpBehaviour::respond(500, "x")); },
         L"downloading unsuccessful", 0},
        {"endless_body",
         [&](ListEntry& e) { server.on(served(e), HttpBehaviour::endless(sampleContent(9999))); },
         L"verification failed", 0},
        {"longer_than_listed", [](ListEntry& e) { e.compressedSize -= 1; }, L"verification failed",
         0},
        // Unpacking runs while the copy arrives, yet a transfer or digest fault is named
        // before what unpacking found.
        {"cut_mid_archive",
         [&](ListEntry& e) {
             const std::string copy = readWholeFile(servedCopy(e.path).wstring());
             server.on(served(e), HttpBehaviour::closeMidBody(copy, copy.size() / 2));
         },
         L"downloading unsuccessful", 0},
        {"broken_archive_of_another_digest",
         [&](ListEntry& e) {
             truncateToHalf(servedCopy(e.path));
             e.compressedSize = static_cast<std::int32_t>(fs::file_size(servedCopy(e.path)));
         },
         L"verification failed", 0},
        {"unpacked_not_writable_and_another_digest",
         [&](ListEntry& e) {
             fs::create_directories(game.path() / (e.path + ".tavrin-unpack"));
             e.sha256 = std::string(64, '0');
         },
         L"verification failed", 0},
        {"download_not_writable",
         [&](ListEntry& e) { fs::create_directories(game.path() / (e.path + ".tavrin-download")); },
         L"downloading unsuccessful", 1},
        {"upper_case_digest",
         [](ListEntry& e) {
             for (char& c : e.sha256) {
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             }
         },
         L"verification failed", 0},
        {"other_digest", [](ListEntry& e) { e.sha256 = std::string(64, '0'); },
         L"verification failed", 0},
        {"short_digest", [](ListEntry& e) { e.sha256.pop_back(); }, L"verification failed", 0},
        {"unpacks_longer_than_listed", [](ListEntry& e) { e.size -= 1; }, L"verification failed",
         0},
        {"unpacks_shorter_than_listed", [](ListEntry& e) { e.size += 1; }, L"verification failed",
         0},
        {"other_crc", [](ListEntry& e) { e.crc = "0BADC0DE"; }, L"verification failed", 0},
        {"truncated_archive",
         [&](ListEntry& e) {
             truncateToHalf(servedCopy(e.path));
             const std::string content = sampleContent(100000);
             e = listed(e.path, content);
         },
         L"failed to decompress", 0},
        {"unpacked_not_writable",
         [&](ListEntry& e) { fs::create_directories(game.path() / (e.path + ".tavrin-unpack")); },
         L"failed to decompress", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game.write(c.name, "the old content");
        std::vector<ListEntry> entries = {publish(c.name, sampleContent(100000))};
        c.spoil(entries[0]);
        const std::vector<std::string> before = game.tree();

        DownloadResult result = download(entries);

        EXPECT_EQ(result.problems, 1);
        EXPECT_EQ(result.localProblems, c.localProblems);
        EXPECT_TRUE(entries[0].failed);
        EXPECT_EQ(entries[0].errorText, c.errorText);
        EXPECT_EQ(updater.status.filesDone, 0);
        EXPECT_EQ(game.read(c.name), "the old content");
        EXPECT_EQ(game.tree(), before);
    }
    // Only the downloads that could not be opened made the transfer layer speak up.
    EXPECT_EQ(messages.records().find("Критическая ошибка\tОшибка открытия файла"), 0u);
    EXPECT_EQ(messages.records().find("Критическая", 1), std::string::npos);
}

// A version may turn a file into a folder or a folder into a file: what stands in the
// way moves aside and goes once the new shape stands, but for the files in a folder the
// launcher never installed (the player's), which move below the folder's kept name. A
// folder that holds a file the same list names stays, and its file is the one that
// fails, with a text that says why.
TEST_F(DownloadTest, WhatStandsInTheWayOfTheNewShapeMakesWayUnlessTheListNeedsIt) {
    struct Case {
        const char* name;  // also the folder the case works in
        std::vector<std::pair<std::string, std::string>> before;  // path, content
        std::vector<std::pair<std::string, std::string>> listed;
        std::vector<std::string> tree;
        std::vector<std::wstring> errorTexts;  // of each listed file
    };
    const Case cases[] = {
        {"folder_to_file",
         {{"blocked.dat/inside/old.pak", "old"}, {"blocked.dat/other", "the player's"}},
         {{"blocked.dat", "content"}},
         {"folder_to_file/", "folder_to_file/blocked.dat", "folder_to_file/blocked.dat.kept/",
          "folder_to_file/blocked.dat.kept/other"},
         {L""}},
        {"file_to_folder",
         {{"pack", "old pack"}},
         {{"pack/inner.dat", "inner"}, {"pack/other.dat", "other"}},
         {"file_to_folder/", "file_to_folder/pack/", "file_to_folder/pack/inner.dat",
          "file_to_folder/pack/other.dat"},
         {L"", L""}},
        {"folder_holding_a_listed_file",
         {{"both/inner.dat", "old inner"}},
         {{"both", "a file"}, {"both/inner.dat", "new inner"}},
         {"folder_holding_a_listed_file/", "folder_holding_a_listed_file/both/",
          "folder_holding_a_listed_file/both/inner.dat"},
         {L"a file or folder in its place could not be moved away", L""}},
        // The link goes; the folder it leads to, outside the game, is never walked.
        {"link_to_a_folder",
         {},
         {{"linked", "a file"}},
         {"link_to_a_folder/", "link_to_a_folder/linked"},
         {L""}},
    };
    TempDir outside;
    outside.write("kept/own.sav", "not the game's");
    // An earlier version installed the old pack; the other file is the player's.
    writeInstallRecord(game.path().wstring(), {"folder_to_file\\blocked.dat\\inside\\old.pak"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = std::string(c.name) + "/";
        for (const auto& [path, content] : c.before) {
            game.write(folder + path, content);
        }
        // Where the system makes no links (as under Wine), there is no link case.
        std::error_code noLinks;
        if (std::string(c.name) == "link_to_a_folder") {
            fs::create_directories(game.path() / folder);
            fs::create_directory_symlink(outside.path() / "kept", game.path() / folder / "linked",
                                         noLinks);
        }
        if (noLinks) {
            continue;
        }
        std::vector<ListEntry> entries;
        for (const auto& [path, content] : c.listed) {
            entries.push_back(publish(folder + path, content));
        }
        download(entries);
        std::vector<std::string> tree = game.tree();
        std::erase_if(tree, [&](const std::string& path) { return !path.starts_with(folder); });
        EXPECT_EQ(tree, c.tree);
        for (std::size_t at = 0; at < entries.size(); ++at) {
            EXPECT_EQ(entries[at].errorText, c.errorTexts[at]) << entries[at].path;
            if (c.errorTexts[at].empty()) {
                EXPECT_EQ(game.read(entries[at].path), c.listed[at].second);
            }
        }
    }
    EXPECT_EQ(outside.read("kept/own.sav"), "not the game's");
}

TEST_F(DownloadTest, AFailedFileInNewFoldersLeavesNoFolders) {
    ListEntry entry = publish("new/deeper/file.dat", "content");
    server.on("/patch/5/files/new/deeper/file.dat.gz", HttpBehaviour::respond(404, "gone"));
    game.write("kept/old.dat", "old");
    std::vector<ListEntry> entries = {entry, publish("kept/new/file.dat", "x")};
    entries[1].sha256 = std::string(64, 'f');
    DownloadResult result = download(entries);
    EXPECT_EQ(result.problems, 2);
    EXPECT_EQ(game.tree(), (std::vector<std::string>{"kept/", "kept/old.dat"}));
}

TEST_F(DownloadTest, AGameFileNamedLikeTheOldCompressedCopyIsLeftAlone) {
    game.write("pack", "old pack");
    game.write("pack.gz", "a game file of its own");
    std::vector<ListEntry> entries = {publish("pack", "new pack")};
    EXPECT_EQ(download(entries).problems, 0);
    EXPECT_EQ(game.read("pack"), "new pack");
    EXPECT_EQ(game.read("pack.gz"), "a game file of its own");
}

TEST_F(DownloadTest, AFailureDoesNotStopTheOthers) {
    std::vector<ListEntry> entries = {publish("one.dat", "1"), publish("two.dat", "2"),
                                      publish("three.dat", "3")};
    fs::create_directories(game.path() / "one.dat.tavrin-download");
    entries[1].sha256 = std::string(64, 'f');
    DownloadResult result = download(entries);
    EXPECT_EQ(result.problems, 2);
    EXPECT_EQ(result.localProblems, 1);
    EXPECT_EQ(updater.status.filesDone, 1);
    EXPECT_EQ(game.read("three.dat"), "3");
    EXPECT_FALSE(entries[2].failed);
}

// Several files at once end exactly as one at a time: the same files replaced, the
// same failures with the same texts and causes, the same counts.
TEST_F(DownloadTest, ParallelDownloadsEndAsOneConnectionDoes) {
    std::vector<ListEntry> listed;
    for (int index = 0; index < 16; ++index) {
        const std::string name = "dir" + std::to_string(index % 3) + "/f" + std::to_string(index);
        listed.push_back(publish(name, sampleContent(20000 + 3000 * index)));
    }
    server.on("/patch/5/files/dir1/f1.gz", HttpBehaviour::respond(404, "<html/>"));
    server.on("/patch/5/files/dir0/f6.gz", HttpBehaviour::closeMidBody(sampleContent(40000), 99));
    listed[4].sha256 = std::string(64, 'a');
    listed[9].crc = "0BADC0DE";
    listed[13].compressedSize -= 1;
    truncateToHalf(servedCopy(listed[11].path));
    listed[11] = this->listed(listed[11].path, sampleContent(20000 + 3000 * 11));
    const auto prepare = [](TempDir& target) {
        target.write("dir2/f2", "old");
        fs::create_directories(target.path() / "dir0/f3.tavrin-unpack");
    };

    const Ending serial = endingWith(1, listed, prepare);
    EXPECT_EQ(serial.problems, 7);
    EXPECT_EQ(serial.localProblems, 1);
    for (const std::int32_t connections : {3, 8}) {
        SCOPED_TRACE(connections);
        expectSameEnding(endingWith(connections, listed, prepare), serial);
    }
}

// A list may name one file twice, or a file where another entry needs a folder. With
// several connections such entries still meet what they would with one, and no two
// of them share staging files.
TEST_F(DownloadTest, EntriesForOneFileOrItsFolderEndAsWithOneConnection) {
    const std::string content = sampleContent(60000);
    const ListEntry pack = publish("data/pack.bin", content);
    server.on("/patch/5/files/data/pack.bin.gz",
              HttpBehaviour::drip(gzipMember(content), 4096, std::chrono::milliseconds(5)));
    const ListEntry folderAsFile = publish("data", "a file named like the folder");
    const ListEntry other = publish("other.bin", "other");
    const std::vector<ListEntry> lists[] = {
        {pack, other, pack},
        {pack, other, folderAsFile},
        {folderAsFile, other, pack},
    };
    for (const std::vector<ListEntry>& list : lists) {
        SCOPED_TRACE(list.back().path);
        const Ending serial = endingWith(1, list);
        expectSameEnding(endingWith(3, list), serial);
    }
    const Ending twice = endingWith(3, lists[0]);
    EXPECT_EQ(twice.problems, 0);
    EXPECT_EQ(twice.tree, (std::vector<std::string>{"data/", "data/pack.bin", "other.bin"}));
}

// A download a killed run left is continued for the same file and digest only, and a
// file is always verified whole: a server that sends all of it again, or a partial
// that does not add up, means fetching it whole.
TEST_F(DownloadTest, AKilledRunsPartialDownloadIsContinuedOrRefetched) {
    struct Case {
        const char* name;
        bool partialIsRight;   // the partial holds the first bytes of the real copy
        bool sameDigest;       // the journal names the listed digest
        bool serverHasRanges;  // the server answers range requests
        bool rangeAsked;
        std::size_t wholeFetches;
    };
    const Case cases[] = {
        {"continued", true, true, true, true, 0},
        {"server_sends_it_all", true, true, false, true, 1},
        {"partial_of_other_bytes", false, true, true, true, 1},
        {"partial_of_another_version", true, false, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer files{served.path()};
        if (!c.serverHasRanges) {
            files.ignoreRanges();
        }
        TempDir target;
        const std::string content = sampleContent(200000);
        ListEntry entry = publish("data/pack.bin", content);
        std::string partial = served.read("patch/5/files/data/pack.bin.gz").substr(0, 5000);
        if (!c.partialIsRight) {
            partial[100] = static_cast<char>(partial[100] ^ 0x55);
        }
        target.write("data/pack.bin.tavrin-download", partial);
        const std::string digest = c.sameDigest ? entry.sha256 : std::string(64, 'e');
        target.write("TavrinLauncher.staging",
                     "D\tdata\nR\t" + digest + "\tdata/pack.bin\nR\t" + digest + "\tgone.bin\n");
        target.write("gone.bin.tavrin-download", "a partial no file wants any more");
        removeStagingLeftovers(target.wide(), PartialDownloads::Keep);

        std::vector<ListEntry> entries = {entry};
        Updater resumer{target.wide()};
        resumer.setLimits(LIMITS);
        RunContext run = resumer.beginRun();
        const DownloadResult result =
            downloadFiles(run.downloadRequest(files.address() + "/patch/5"), entries,
                          {0, 1, entry.compressedSize}, measureSpace(target.wide(), entries));

        EXPECT_EQ(result.problems, 0);
        EXPECT_TRUE(target.read("data/pack.bin") == content);
        EXPECT_EQ(target.tree(), (std::vector<std::string>{"data/", "data/pack.bin"}));
        EXPECT_EQ(files.rangeRequests().size(), c.rangeAsked ? 1u : 0u);
        if (c.rangeAsked) {
            EXPECT_EQ(files.rangeRequests()[0].second, 5000u);
        }
        EXPECT_EQ(files.requests().size(), (c.rangeAsked ? 1u : 0u) + c.wholeFetches);
        EXPECT_EQ(resumer.status.bytesDone.load(), entry.compressedSize);
    }
}

// A download the network cut short after it reached the disk is not lost with the
// failed run: the next run continues it.
TEST_F(DownloadTest, ADownloadTheNetworkCutShortIsContinuedByTheNextRun) {
    // One try, so that the stalled download is left for the next run.
    updater.setLimits({{BODY_HOLD_MS + 500, LOW_SPEED_WINDOW_S, BODY_HOLD_MS, 1}});
    const std::string content = sampleContent(200000);
    ListEntry entry = publish("data/pack.bin", content);
    const std::string copy = served.read("patch/5/files/data/pack.bin.gz");
    const std::string path = "/patch/5/files/data/pack.bin.gz";
    server.on(path, HttpBehaviour::stallMidBody(copy, 5000));
    std::vector<ListEntry> entries = {entry};

    DownloadResult result = download(entries);

    updater.setLimits({});
    EXPECT_EQ(result.problems, 1);
    EXPECT_EQ(entries[0].errorText, L"downloading unsuccessful");
    EXPECT_EQ(game.read("data/pack.bin.tavrin-download"), copy.substr(0, 5000));
    EXPECT_EQ(game.read("TavrinLauncher.staging"),
              "R\t" + entry.sha256 + "\tdata/pack.bin\nD\tdata\n");

    server.forget(path);
    removeStagingLeftovers(game.wide(), PartialDownloads::Keep);
    result = download(entries);

    EXPECT_EQ(result.problems, 0);
    EXPECT_TRUE(game.read("data/pack.bin") == content);
    EXPECT_EQ(game.tree(), (std::vector<std::string>{"data/", "data/pack.bin"}));
    ASSERT_EQ(server.rangeRequests().size(), 1u);
    EXPECT_EQ(server.rangeRequests()[0].second, 5000u);
}

TEST(StagingTest, LeftoversOfAKilledRunGoAtTheNextStart) {
    TempDir game;
    game.write("data/old.dat", "a game file");
    game.write("data/old.dat.tavrin-download", "half a download");
    game.write("data/old.dat.tavrin-unpack", "half unpacked");
    game.write("new/deep/file.bin.tavrin-download", "another half");
    game.write("outside.tavrin-unpack", "not in the journal: a game file's business");
    game.write("TavrinLauncher.staging",
               "F\tdata/old.dat\nD\tnew\nD\tnew/deep\nF\tnew/deep/file.bin\nF\t../escape\n"
               "torn line without a tab");

    removeStagingLeftovers(game.wide());

    EXPECT_EQ(game.tree(),
              (std::vector<std::string>{"data/", "data/old.dat", "outside.tavrin-unpack"}));
}

// Files downloaded at once may share a new folder: one that fails does not take the
// folder from under another, and the folder goes with the journal only when empty.
TEST(StagingTest, FilesSharingANewFolderKeepItWhileEitherNeedsIt) {
    for (const bool secondCommits : {true, false}) {
        TempDir game;
        {
            StagingJournal journal(game.wide());
            auto failing = std::make_unique<StagedFile>(journal, "data/maps/a.map", "");
            failing->createFolders();
            StagedFile second(journal, "data/maps/b.map", "");
            second.createFolders();
            failing.reset();
            ASSERT_TRUE(fs::is_directory(game.path() / "data/maps"));
            game.write("data/maps/b.map.tavrin-unpack", "unpacked");
            if (secondCommits) {
                EXPECT_EQ(second.commit(), CommitResult::Replaced);
            }
        }
        const std::vector<std::string> expected =
            secondCommits ? std::vector<std::string>{"data/", "data/maps/", "data/maps/b.map"}
                          : std::vector<std::string>{};
        EXPECT_EQ(game.tree(), expected) << secondCommits;
    }
}

TEST(LauncherFilesTest, OwnFilesAndStagingNamesAreRecognised) {
    const std::pair<const char*, bool> cases[] = {
        {"unins.ini", true},
        {"UNINS.INI", true},
        {"unins.ini. ", true},
        {"./TavrinLauncher.ini", true},
        {"TavrinLauncher.staging", true},
        {"tavrinlauncher.SIGNED", true},
        {"data/x.dat.tavrin-download", true},
        {"data\\x.dat.TAVRIN-UNPACK", true},
        {"data/y.tavrin-aside", true},
        // A folder moved aside keeps its files: no listed path may lead into one.
        {"data/y.tavrin-aside/a.pak", true},
        {"data/y.tavrin-asides/a.pak", false},
        {"data/unins.ini", false},
        {"unins.ini.bak", false},
        {"pack.gz", false},
        {"TavrinGame.exe", false},
    };
    for (const auto& [path, own] : cases) {
        EXPECT_EQ(isLauncherOwnFile(path), own) << path;
    }
}

TEST(LauncherFilesTest, PathsThatMayNameOneFileCompareEqual) {
    struct Case {
        const char* path;
        const char* other;
        bool same;
    };
    const Case cases[] = {
        {"data/pack.bin", "data/pack.bin", true},      {"Data\\PACK.bin", "data/pack.bin", true},
        {"./data//pack.bin. ", "data/pack.bin", true}, {"data/pack.bin2", "data/pack.bin", false},
        {"data/pack.bin", "data/pack/bin", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(comparablePath(c.path) == comparablePath(c.other), c.same)
            << c.path << " / " << c.other;
    }
    // Names are joined by `/`, whatever separated them in the list.
    EXPECT_EQ(comparablePath("a\\b").find(L'\\'), std::wstring::npos);
}

TEST(FileSha256HexTest, KnownDigestsAndMissingFile) {
    TempDir dir;
    const std::pair<std::string, std::string> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // Spans many read blocks.
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [content, digest] : cases) {
        dir.write("f", content);
        EXPECT_EQ(fileSha256Hex((dir.path() / "f").wstring()), digest);
        Sha256 streamed;
        streamed.add(content.data(), content.size() / 3);
        streamed.add(content.data() + content.size() / 3, content.size() - content.size() / 3);
        EXPECT_EQ(streamed.hexDigest(), digest);
    }
    EXPECT_EQ(fileSha256Hex((dir.path() / "missing").wstring()), "");
    EXPECT_EQ(fileSha256Hex(dir.wide()), "") << "a directory cannot be read";
}

}  // namespace
