/*
 * Checks the small system services one by one: text conversion, paths, file operations and message
 * boxes. The code page comes from an environment variable and message boxes go to a log file, so
 * both can be tested without changing the machine or waiting for a user.
 */
#include "platform/system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/environment.h"
#include "tests/support/recorded_message_boxes.h"
#include "tests/support/temp_dir.h"

namespace {

struct WidenCase {
    const char* codePage;
    std::string bytes;
    std::wstring expected;
};

TEST(SystemTest, WidensFromTheConfiguredCodePage) {
    // The literal with the invalid byte is split because a hex escape takes every hex digit that
    // follows, and would swallow the b.
    const WidenCase cases[] = {
        {"CP1251", "\xCF\xF0\xE8\xE2\xE5\xF2", L"Привет"},
        {"CP1251", "abc\0def", L"abc"},
        {"UTF-8", "caf\xC3\xA9", L"café"},
        // An invalid byte is marked, not dropped, and the rest survives.
        {"UTF-8",
         "a\xFF"
         "b",
         L"a\uFFFDb"},
        {"CP1251", "", L""},
    };
    for (const WidenCase& c : cases) {
        // The cases switch from CP1251 to UTF-8 and back within one process, so the setting must
        // be followed at each call and not kept from the first.
        setEnvironment("TAVRIN_CODE_PAGE", c.codePage);
        EXPECT_EQ(platform::widenFromCodePage(c.bytes), c.expected) << c.codePage;
    }
    unsetEnvironment("TAVRIN_CODE_PAGE");
}

TEST(SystemTest, Utf8RoundTrip) {
    // The emoji lies outside the basic plane: four bytes in UTF-8, and two wchar_t on Windows but
    // one on Linux.
    const std::wstring text = L"Ошибка \U0001F600 x";
    EXPECT_EQ(platform::fromUtf8(platform::toUtf8(text)), text);
}

TEST(SystemTest, BothSeparatorsBecomeTheSystemsOwnForTheFileSystem) {
    const std::string native = platform::nativePath(L"data\\maps/town.map");
    // The cast is needed on Windows, where the preferred separator is a wchar_t.
    const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
    EXPECT_EQ(native, std::string("data") + separator + "maps" + separator + "town.map");
}

TEST(SystemTest, ExecutablePathNamesThisTest) {
    std::wstring path = platform::executablePath();
    EXPECT_NE(path.find(L"platform_tests"), std::wstring::npos);
}

TEST(SystemTest, DirectoriesAndFileKinds) {
    const TempDir temp;
    const auto root = temp.path() / "made";
    std::wstring dir = root.wstring();
    EXPECT_EQ(platform::fileKind(dir), platform::FileKind::Missing);
    EXPECT_EQ(platform::createDirectory(dir), platform::DirectoryResult::Created);
    EXPECT_EQ(platform::createDirectory(dir), platform::DirectoryResult::AlreadyExists);
    EXPECT_EQ(platform::fileKind(dir), platform::FileKind::Directory);
    // The temporary stream closes at the end of the statement, so the file exists before the next
    // check.
    std::ofstream(root / "f") << "x";
    EXPECT_EQ(platform::fileKind(dir + L"\\f"), platform::FileKind::Regular);
    // The parent here is a regular file, which must count as a failure and not as an existing
    // directory.
    EXPECT_EQ(platform::createDirectory(dir + L"/f/sub"), platform::DirectoryResult::Failed);
    EXPECT_TRUE(platform::renameFile(dir + L"/f", dir + L"/g"));
    EXPECT_TRUE(platform::removeFile(dir + L"/g"));
    EXPECT_TRUE(platform::removeDirectory(dir));
}

TEST(SystemTest, MessageBoxIsRecordedAndReturns) {
    const TempDir temp;
    RecordedMessageBoxes messages(temp.path() / "message-log");
    platform::showMessageBox(L"Ошибка\nдве строки", L"Критическая ошибка",
                             platform::MessageBoxIcon::Error);
    // A record is the title, a tab, the text, a null character and a line break. The null is added
    // separately, since a string built from a literal stops at it.
    EXPECT_EQ(messages.records(),
              std::string("Критическая ошибка\tОшибка\nдве строки") + '\0' + "\n");
}

}  // namespace
