/*
 * Checks replacing, creating, appending to and flushing files, and the file lock, on real files in
 * a TempDir; only the path-splitting table touches no disk. The tests look at the returned result
 * and then at the folder, reading content back or listing the whole tree, so that a leftover
 * staging or lock file shows up as well.
 */
#include "platform/durable_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_lock.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(DurableFileTest, ARecordIsReplacedWholeAndNoTemporaryFileStays) {
    struct Case {
        const char* what;
        bool existing;
        // Held as a std::string because the last case contains a zero byte: its explicit length of
        // 5 keeps all of a, NUL, CR, LF and 0xFF.
        std::string content;
    };
    const Case cases[] = {
        {"a new record", false, "7"},
        {"a record written anew", true, "12"},
        {"an empty record", true, ""},
        {"bytes of every value", true, std::string("a\0\r\n\xff", 5)},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (c.existing) {
            // At 26 characters this is longer than each new content, so a write that failed to
            // shorten the record would leave a visible tail.
            dir.write("record.ini", "old content that is longer");
        }
        // A temporary file a killed writer left is no obstacle.
        dir.write("record.ini.tavrin-write", "left by a kill");
        EXPECT_TRUE(platform::writeFileDurably((dir.path() / "record.ini").wstring(), c.content))
            << c.what;
        EXPECT_EQ(dir.read("record.ini"), c.content) << c.what;
        EXPECT_EQ(dir.tree(), std::vector<std::string>{"record.ini"}) << c.what;
    }
}

TEST(DurableFileTest, ARecordThatIsAFolderIsLeftAsItWas) {
    TempDir dir;
    fs::create_directories(dir.path() / "record.ini" / "inside");
    EXPECT_FALSE(platform::writeFileDurably((dir.path() / "record.ini").wstring(), "7"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "record.ini" / "inside"));
    // The exact listing also shows that the failed write leaves no temporary file behind.
    EXPECT_EQ(dir.tree(), (std::vector<std::string>{"record.ini/", "record.ini/inside/"}));
}

TEST(DurableFileTest, AFreshFileReplacesWhatWasAtItsNameAndAppendingNeedsAFile) {
    TempDir dir;
    const std::wstring path = (dir.path() / "f.tavrin-unpack").wstring();
    EXPECT_EQ(platform::openForAppending(path), nullptr) << "appending makes no file";
    dir.write("f.tavrin-unpack", "stale");
    // The old content must go: "new" written over "stale" without truncating would read back as
    // "newle".
    std::FILE* file = platform::createFreshFile(path);
    ASSERT_NE(file, nullptr);
    std::fputs("new", file);
    EXPECT_TRUE(platform::flushToStorage(file));
    std::fclose(file);
    file = platform::openForAppending(path);
    ASSERT_NE(file, nullptr);
    std::fputs(" and more", file);
    std::fclose(file);
    EXPECT_EQ(dir.read("f.tavrin-unpack"), "new and more");
    EXPECT_TRUE(platform::flushFolder(dir.wide()));
}

TEST(DurableFileTest, ClosedFilesAreFlushedWhenTheyAreFiles) {
    TempDir dir;
    dir.write("a.tavrin-unpack", "written");
    dir.write("data/b.tavrin-unpack", "");
    fs::create_directories(dir.path() / "folder.tavrin-unpack");
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a.tavrin-unpack", true},
        {"missing.tavrin-unpack", false},
        {"data/b.tavrin-unpack", true},
        {"folder.tavrin-unpack", false},
    };
    std::vector<std::wstring> paths;
    std::vector<bool> expected;
    for (const auto& [name, flushed] : cases) {
        paths.push_back((dir.path() / name).wstring());
        expected.push_back(flushed);
    }
    // Results match the paths by position: a missing file or a folder gives false in its own slot
    // without stopping the later ones, and the empty b.tavrin-unpack still counts as flushed.
    EXPECT_EQ(platform::flushClosedFiles(paths), expected);
    EXPECT_TRUE(platform::flushClosedFiles({}).empty());
}

TEST(DurableFileTest, TheFolderOfAPath) {
    // Both separators are understood, a file in the root keeps the root's slash, and a bare name
    // gives "." rather than an empty string.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"/game/data/a.pak", L"/game/data"},
        {L"C:\\game\\a.pak", L"C:\\game"},
        {L"/a.pak", L"/"},
        {L"a.pak", L"."},
    };
    for (const auto& [path, folder] : cases) {
        EXPECT_EQ(platform::folderOf(path), folder);
    }
}

TEST(FileLockTest, OneHolderAtATimeAndTheFileGoesWithTheLock) {
    TempDir dir;
    const std::wstring path = (dir.path() / "game.lock").wstring();
    {
        platform::FileLock first(path);
        ASSERT_EQ(first.state(), platform::LockState::Held);
        // Stays alive while third takes the lock below, so an object that found the lock Busy must
        // not block later holders.
        const platform::FileLock second(path);
        EXPECT_EQ(second.state(), platform::LockState::Busy);
        first.release();
        EXPECT_FALSE(fs::exists(dir.path() / "game.lock"));
        const platform::FileLock third(path);
        EXPECT_EQ(third.state(), platform::LockState::Held);
    }
    // The scope destroyed third while it still held the lock, so the destructor must remove the
    // file without a call to release().
    EXPECT_TRUE(dir.tree().empty());
    // A lock file left by a holder that was killed is taken over.
    dir.write("game.lock", "");
    const platform::FileLock taken(path);
    EXPECT_EQ(taken.state(), platform::LockState::Held);
    const platform::FileLock nowhere((dir.path() / "missing" / "game.lock").wstring());
    EXPECT_EQ(nowhere.state(), platform::LockState::Unavailable);
}

}  // namespace
