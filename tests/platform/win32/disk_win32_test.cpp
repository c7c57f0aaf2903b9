// Replacing game files on Windows: a file another program holds is never written
// into, paths past the MAX_PATH limit work, and names compare as the system does.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "platform/disk.h"
#include "platform/durable_file.h"
#include "platform/file_names.h"
#include "platform/system.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Holds a file open as a scanner or a running game does: others may read it, but
// neither replace nor delete it.
class HeldFile {
public:
    // Sharing only FILE_SHARE_READ makes another open for writing or deleting fail for as long as
    // this handle lives. OPEN_EXISTING never creates the file, so a missing path leaves the handle
    // invalid and held() tells the test.
    explicit HeldFile(const fs::path& path)
        : handle(CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldFile() {
        // CreateFileW reports failure as INVALID_HANDLE_VALUE, not as null, so a null check would
        // not catch it.
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
    // A copy would close the same handle a second time.
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool held() const { return handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle;
};

TEST(WindowsReplaceTest, AHeldFileIsReplacedWholeOrNotAtAll) {
    struct Case {
        const char* what;
        const char* held;
        bool replaced;
    };
    const Case cases[] = {
        {"the new file held by a scanner", "game.pak.tavrin-unpack", true},
        {"the game file held by the running game", "game.pak", false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // Both files have the same length but different letters, so a replacement broken off
        // midway would show as a mix of 'o' and 'n'.
        dir.write("game.pak", std::string(100000, 'o'));
        dir.write("game.pak.tavrin-unpack", std::string(100000, 'n'));
        bool replaced = false;
        {
            // The hold covers only the replace call; the inner scope releases it before the
            // contents are read back.
            const HeldFile holder(dir.path() / c.held);
            ASSERT_TRUE(holder.held()) << c.what;
            replaced = platform::replaceFile((dir.path() / "game.pak.tavrin-unpack").wstring(),
                                             (dir.path() / "game.pak").wstring());
        }
        EXPECT_EQ(replaced, c.replaced) << c.what;
        EXPECT_EQ(dir.read("game.pak"), std::string(100000, c.replaced ? 'n' : 'o')) << c.what;
        // No intermediate copy beside the staged file may remain, whether the replace succeeded or
        // was refused.
        EXPECT_FALSE(fs::exists(dir.path() / "game.pak.tavrin-unpack.tavrin-copy")) << c.what;
    }
}

TEST(WindowsReplaceTest, StagingNamesPastTheMaxPathLimitWork) {
    TempDir dir;
    std::wstring folder = dir.wide();
    // MAX_PATH is 260, so the loop runs until the folder has at least 300 characters. Each level
    // adds 41 and is created before the next, which needs its parent: a 50-character start ends at
    // 337 after seven levels.
    while (folder.size() < MAX_PATH + 40) {
        folder += L"\\" + std::wstring(40, L'd');
        ASSERT_EQ(platform::createDirectory(folder), platform::DirectoryResult::Created);
    }
    // The forward slash follows backslashes on purpose: one long path mixes both separators.
    const std::wstring target = folder + L"/game.pak";
    const std::wstring staged = target + L".tavrin-unpack";
    ASSERT_GT(staged.size(), 260u);
    std::FILE* file = platform::createFreshFile(staged);
    ASSERT_NE(file, nullptr);
    std::fputs("new content", file);
    // Flushing needs the open stream, so it comes before fclose; the replace then runs with no
    // stream of this test left on the staged file.
    EXPECT_TRUE(platform::flushToStorage(file));
    std::fclose(file);
    EXPECT_TRUE(platform::replaceFile(staged, target));
    // "new content" is 11 bytes, and fputs adds no line end.
    EXPECT_EQ(platform::fileSize(target), 11);
    EXPECT_EQ(platform::fileKind(staged), platform::FileKind::Missing);
    EXPECT_TRUE(platform::writeFileDurably(folder + L"/record.ini", "7"));
    EXPECT_EQ(platform::fileSize(folder + L"/record.ini"), 1);
}

TEST(WindowsNamesTest, NamesFoldAsTheFileSystemComparesThem) {
    const std::pair<std::wstring, std::wstring> same[] = {
        {L"Data.PAK", L"data.pak"},
        {L"\u0424\u0430\u0439\u043b", L"\u0444\u0430\u0419\u041b"},  // Cyrillic
        {L"\u00c9t\u00e9", L"\u00e9T\u00c9"},                        // Latin with accents
    };
    for (const auto& [name, other] : same) {
        EXPECT_EQ(platform::caseFoldedName(name), platform::caseFoldedName(other));
    }
    // Folding evens out case only: an accent still makes a different name.
    EXPECT_NE(platform::caseFoldedName(L"e"), platform::caseFoldedName(L"\u00e9"));
}

// A long name and the short alias the file system made for it name one file; Wine
// makes short aliases only on some file systems, so without one there is nothing to
// resolve.
TEST(WindowsNamesTest, AShortAliasResolvesToItsLongName) {
    TempDir dir;
    dir.write("program files.txt", "x");
    const std::wstring longPath = dir.wide() + L"\\program files.txt";
    // With no buffer the call returns the size needed including the terminating null, or 0 on
    // failure.
    const DWORD size = GetShortPathNameW(longPath.c_str(), nullptr, 0);
    ASSERT_GT(size, 0u);
    std::wstring shortPath(size, L'\0');
    // The second call returns the length without the null, so the resize cuts it off.
    shortPath.resize(GetShortPathNameW(longPath.c_str(), shortPath.data(), size));
    const std::wstring shortName = shortPath.substr(shortPath.find_last_of(L"\\/") + 1);
    const std::wstring missing = dir.wide() + L"/NOTHER~1.TXT";
    // A path that names nothing comes back unchanged. This stands before the skip so that it is
    // checked on every file system.
    EXPECT_EQ(platform::longPathName(missing), missing);
    if (shortName == L"program files.txt") {
        GTEST_SKIP() << "this file system keeps no short aliases";
    }
    EXPECT_TRUE(platform::mayBeShortAliasOf(shortName, L"program files.txt"))
        << std::string(shortName.begin(), shortName.end());
    const std::wstring resolved = platform::longPathName(shortPath);
    // Only '/' is searched for, so the resolved path must use forward slashes although the input
    // had backslashes.
    EXPECT_EQ(resolved.substr(resolved.find_last_of(L'/') + 1), L"program files.txt");
}

}  // namespace
