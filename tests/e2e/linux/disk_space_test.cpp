// Updates into a game directory on a small file system of its own (a tmpfs, so the
// tests need root and are skipped otherwise): too little room is found before any
// download, a disk that fills up anyway is this computer's problem and keeps the old
// files, and a folder the player linked to another file system takes its files there.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "platform/system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tools/tavrin_patch/publish/publish.h"
#include "update/download/free_space.h"
#include "update/run_context.h"
#include "update/text_fetch.h"
#include "update/updater.h"

namespace fs = std::filesystem;

namespace {

const std::wstring NOT_UPDATED = L"The game was not updated and might not work properly:\n";

std::string incompressible(std::size_t size) {
    std::mt19937 random(7);
    std::string content(size, '\0');
    for (char& c : content) {
        c = static_cast<char>(random());
    }
    return content;
}

class DiskSpaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0 || mount("tmpfs", game.path().c_str(), "tmpfs", 0, "size=1m") != 0) {
            GTEST_SKIP() << "a small file system of its own needs root";
        }
        mounted = true;
    }
    void TearDown() override {
        if (mounted) {
            umount2(game.path().c_str(), MNT_DETACH);
        }
    }

    void publishGame(const std::map<std::string, std::string>& files) {
        for (const auto& [name, content] : files) {
            source.write(name, content);
        }
        PublishOptions options;
        options.gameDir = source.path();
        options.serverRoot = served.path();
        options.version = 5;
        ASSERT_TRUE(publish(options).ok());
    }

    bool requestedAFile() const {
        for (const std::string& path : http.requests()) {
            if (path.find("/files/") != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    TempDir source;
    TempDir served;
    TempDir game;
    TestHttpServer http{served.path()};
    Updater updater{game.wide()};
    bool mounted = false;
};

TEST_F(DiskSpaceTest, TooLittleRoomEndsTheRunBeforeAnyDownload) {
    publishGame({{"big.pak", incompressible(3 * 1024 * 1024)}});
    game.write("big.pak", "old");
    EXPECT_FALSE(updater.runUpdate(http.address()));
    EXPECT_EQ(updater.status.state.load(), UpdateState::LocalFilesFailed);
    const std::wstring text = updater.status.statusText.get();
    EXPECT_EQ(text.rfind(NOT_UPDATED + L"Not enough disk space: ", 0), 0u);
    EXPECT_NE(text.find(L" MB needed, "), std::wstring::npos);
    EXPECT_NE(text.find(L" MB free."), std::wstring::npos);
    EXPECT_FALSE(requestedAFile());
    EXPECT_EQ(game.read("big.pak"), "old");
}

TEST_F(DiskSpaceTest, ADiskThatFillsUpIsALocalProblemAndKeepsTheOldFiles) {
    // One download that does not fit (larger than a download held in memory), and one
    // that fits but does not unpack.
    publishGame({{"noise.pak", incompressible(5 * 1024 * 1024)},
                 {"zeros.pak", std::string(3 * 1024 * 1024, '\0')}});
    game.write("noise.pak", "old noise");
    game.write("zeros.pak", "old zeros");
    const std::vector<std::string> before = game.tree();
    std::vector<ListEntry> entries =
        parseFileList(updater.status, served.read("patch/5/checksumms.txt"));
    ASSERT_EQ(entries.size(), 2u);
    for (ListEntry& entry : entries) {
        entry.needsUpdate = true;
    }

    RunContext run = updater.beginRun();
    const DownloadResult result =
        downloadFiles(run.downloadRequest(http.address() + "/patch/5"), entries,
                      {0, 2, 3 * 1024 * 1024}, measureSpace(game.wide(), entries));

    EXPECT_EQ(result.problems, 2);
    EXPECT_EQ(result.localProblems, 2);
    EXPECT_EQ(entries[0].errorText, L"downloading unsuccessful");
    EXPECT_EQ(entries[1].errorText, L"failed to decompress");
    EXPECT_EQ(game.read("noise.pak"), "old noise");
    EXPECT_EQ(game.read("zeros.pak"), "old zeros");
    EXPECT_EQ(game.tree(), before);
}

// A download a killed run kept for resuming takes room: one of another digest goes
// before the room is measured, one this run continues counts as downloaded already.
// Either way the update fits where it would not if the kept bytes were counted again.
TEST_F(DiskSpaceTest, KeptDownloadsAreSettledBeforeTheRoomIsMeasured) {
    struct Case {
        const char* what;
        std::size_t fileBytes;
        bool sameDigest;
        std::size_t keptBytes;
    };
    const Case cases[] = {
        {"another digest's download", 300 * 1024, false, 600 * 1024},
        {"this digest's download", 300 * 1024, true, 250 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(served.path() / "patch");
        for (const std::string& name : game.tree()) {
            fs::remove_all(game.path() / name);
        }
        publishGame({{"a.pak", incompressible(c.fileBytes)}});
        const std::string copy = served.read("patch/5/files/a.pak.gz");
        const std::vector<ListEntry> listed =
            parseFileList(updater.status, served.read("patch/5/checksumms.txt"));
        ASSERT_EQ(listed.size(), 1u);
        const std::string digest = c.sameDigest ? listed[0].sha256 : std::string(64, '0');
        game.write("a.pak.tavrin-download",
                   c.sameDigest ? copy.substr(0, c.keptBytes) : incompressible(c.keptBytes));
        game.write("TavrinLauncher.staging", "R\t" + digest + "\ta.pak\n");

        EXPECT_TRUE(updater.runUpdate(http.address()));
        EXPECT_EQ(updater.status.statusText.get(), L"All files have been successfully updated!");
        EXPECT_TRUE(game.read("a.pak") == source.read("a.pak"));
        EXPECT_EQ(game.tree(),
                  (std::vector<std::string>{"TavrinLauncher.ini", "a.pak", "unins.ini"}));
    }
}

// A patch rebuilt from changed chunks fits wherever the whole copies would: an old
// content is kept for later files only in the room the whole-file way leaves, so a disk
// too small to keep every old pack beside its new one still takes the patch by ranges.
TEST_F(DiskSpaceTest, ChangedChunksFitWhereTheWholeCopiesFit) {
    constexpr std::size_t PACK_BYTES = 1024 * 1024;
    // Room for the old packs and one whole copy with its file beside them, not for
    // both new packs beside the old ones as well.
    const std::string size = "size=" + std::to_string(4 * PACK_BYTES + 640 * 1024);
    ASSERT_EQ(mount("tmpfs", game.path().c_str(), "tmpfs", MS_REMOUNT, size.c_str()), 0);
    const std::string noise = incompressible(2 * PACK_BYTES);
    std::map<std::string, std::string> packs;
    for (int pack = 0; pack < 2; ++pack) {
        const std::string name = "pack" + std::to_string(pack) + ".pak";
        const std::string old = noise.substr(pack * PACK_BYTES, PACK_BYTES);
        game.write(name, old);
        ASSERT_EQ(fs::file_size(game.path() / name), PACK_BYTES);
        packs[name] = old;
        packs[name].replace(300 * 1024, 4096, 4096, 'p');
    }
    publishGame(packs);
    ASSERT_TRUE(fs::exists(served.path() / "patch/5/chunks.txt"));

    EXPECT_TRUE(updater.runUpdate(http.address()))
        << platform::toUtf8(updater.status.statusText.get());
    for (const auto& [name, content] : packs) {
        EXPECT_TRUE(game.read(name) == content) << name;
        const std::string copy = "/patch/5/files/" + name + ".gz";
        const std::vector<std::string> requests = http.requests();
        std::size_t ranges = 0;
        for (const auto& [path, first] : http.rangeRequests()) {
            ranges += path == copy ? 1 : 0;
        }
        EXPECT_EQ(static_cast<std::size_t>(std::count(requests.begin(), requests.end(), copy)),
                  ranges)
            << copy << " never whole";
        EXPECT_GT(ranges, 0u) << copy;
    }
}

TEST_F(DiskSpaceTest, ALinkedFolderOnAnotherFileSystemTakesItsFiles) {
    const std::string content = incompressible(3 * 1024 * 1024);
    publishGame({{"data/big.pak", content}, {"readme.txt", "small"}});
    TempDir elsewhere;
    fs::create_directory_symlink(elsewhere.path(), game.path() / "data");

    EXPECT_TRUE(updater.runUpdate(http.address()));
    EXPECT_EQ(updater.status.statusText.get(), L"All files have been successfully updated!");
    EXPECT_TRUE(fs::is_symlink(game.path() / "data"));
    EXPECT_TRUE(elsewhere.read("big.pak") == content);
    EXPECT_EQ(elsewhere.tree(), std::vector<std::string>{"big.pak"});
}

}  // namespace
