/*
 * Checks how command lines are split, how programs are started or opened, how a library is loaded
 * and how the working directory is reported. The starting tests use a helper program that writes
 * its working directory and arguments to the file named by TAVRIN_TEST_RECORD. That variable must
 * be set before the start, for the child to inherit it, and is removed straight afterwards. The
 * child runs on its own, so the tests poll readRecord until all the fields are there.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/system.h"
#include "tests/support/child_process.h"
#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

namespace fs = std::filesystem;
using platform::StartFailure;

struct SplitCase {
    std::string commandLine;
    std::vector<std::string> expected;
};

TEST(ProcessTest, SplitsCommandLinesLikeTheWindowsRuntime) {
    // Backslashes are special only in front of a quote: each pair gives one backslash, and an odd
    // one left over makes the quote literal. Blanks at the end add no argument, while an empty
    // pair of quotes adds an empty one. The case with an explicit length of 8 carries a null
    // character into the string, and splitting must stop there, so the b is not seen.
    const SplitCase cases[] = {
        {"", {}},
        {"prog", {"prog"}},
        {"prog a  b\tc", {"prog", "a", "b", "c"}},
        {"\"C:\\Program Files\\x.exe\" a", {"C:\\Program Files\\x.exe", "a"}},
        {"prog\\dir\\x a\\b", {"prog\\dir\\x", "a\\b"}},
        {"prog \"a b\" c", {"prog", "a b", "c"}},
        {"prog a\"b c\"d", {"prog", "ab cd"}},
        {"prog \"\" x", {"prog", "", "x"}},
        {"prog \\\"a", {"prog", "\"a"}},          // \"      -> "
        {"prog \\\\\"a b\"", {"prog", "\\a b"}},  // \\"     -> \ and a quote
        {"prog \\\\\\\"a", {"prog", "\\\"a"}},    // \\\"    -> \"
        {"prog a\\\\b", {"prog", "a\\\\b"}},      // no quote: literal
        {"prog \"a\"\"b\"", {"prog", "a\"b"}},    // "" inside quotes
        {"prog \"unclosed arg", {"prog", "unclosed arg"}},
        {"prog   ", {"prog"}},
        {std::string("prog a\0b", 8), {"prog", "a"}},
        {"Client.exe \"P=&H1=&P0=ZQ==&P5=\"", {"Client.exe", "P=&H1=&P0=ZQ==&P5="}},
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(platform::splitCommandLine(c.commandLine), c.expected) << c.commandLine;
    }
}

// What the argument recorder wrote for one start: its working directory, then its
// arguments.
std::vector<std::string> readRecord(const fs::path& path) {
    // While the file does not exist yet, reading fails and the result is an empty list, which lets
    // callers poll without a separate check. Binary mode keeps the bytes as written.
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::getline(in, line);
    std::istringstream fieldsOfLine(line);
    std::vector<std::string> fields;
    // Each field ends with a null character. getline yields no extra empty field after the last
    // one, so an argument count can be compared exactly.
    for (std::string field; std::getline(fieldsOfLine, field, '\0');) {
        fields.push_back(field);
    }
    return fields;
}

TEST(ProcessTest, StartsAProgramWithItsArgumentsInTheGivenDirectory) {
    TempDir dir;
    fs::create_directory(dir.path() / "work dir");
    const fs::path record = dir.path() / "record";
    setEnvironment("TAVRIN_TEST_RECORD", record.string());
    // The program path is made absolute because the child gets another working directory, against
    // which a relative path could be resolved.
    platform::StartResult result = platform::startProgram(
        fs::absolute(builtProgram("test-programs/argument_recorder")).wstring(),
        "Client.exe \"x y\" z\\\"q", (dir.path() / "work dir").wstring());
    unsetEnvironment("TAVRIN_TEST_RECORD");
    ASSERT_TRUE(result.started());
    // A successful start says nothing about how far the child has come. Four fields are the
    // directory and three arguments.
    ASSERT_TRUE(waitUntil([&] { return readRecord(record).size() == 4; }));
    // The first argument is the Client.exe of the command line, not the path of the program that
    // was really started.
    const std::vector<std::string> expected{(dir.path() / "work dir").string(), "Client.exe", "x y",
                                            "z\"q"};
    EXPECT_EQ(readRecord(record), expected);
}

TEST(ProcessTest, AMissingProgramIsToldApart) {
    TempDir dir;
    platform::StartResult missing =
        platform::startProgram((dir.path() / "missing").wstring(), "missing", dir.wide());
    EXPECT_EQ(missing.failure, StartFailure::FileNotFound);
    // The system's code is kept even when the failure has a kind of its own, so a message can show
    // it.
    EXPECT_NE(missing.systemCode, 0u);
    platform::StartResult noDirectory =
        platform::startProgram((dir.path() / "none" / "missing").wstring(), "missing", dir.wide());
    // A missing folder is not a missing program: it is reported by its code.
    EXPECT_EQ(noDirectory.failure, StartFailure::Other);
    EXPECT_NE(noDirectory.systemCode, 0u);
}

TEST(ProcessTest, DefaultActionOfAProgramRunsItWithTheParameters) {
    TempDir dir;
    const fs::path record = dir.path() / "record";
    setEnvironment("TAVRIN_TEST_RECORD", record.string());
    const bool opened = platform::openWithDefaultAction(
        fs::absolute(builtProgram("test-programs/argument_recorder")).wstring(), L"-first second");
    unsetEnvironment("TAVRIN_TEST_RECORD");
    ASSERT_TRUE(opened);
    // Four fields again: the directory, the program's own name and the two parameters, split at
    // the blank. The first two are not compared here.
    ASSERT_TRUE(waitUntil([&] { return readRecord(record).size() == 4; }));
    const std::vector<std::string> fields = readRecord(record);
    EXPECT_EQ(fields[2], "-first");
    EXPECT_EQ(fields[3], "second");

    EXPECT_FALSE(platform::openWithDefaultAction((dir.path() / "missing").wstring(), L""));
}

TEST(ProcessTest, LoadsALibraryFromTheGivenDirectoryAndFindsItsExport) {
    // Not found elsewhere; first, since a loaded library is found again by its name.
    TempDir elsewhere;
    EXPECT_FALSE(platform::SharedLibrary::load(elsewhere.wide(), L"TavrinAuth.dll").loaded());

    const fs::path libraries = builtProgram("test-programs/auth");
    platform::SharedLibrary library =
        platform::SharedLibrary::load(libraries.wstring(), L"TavrinAuth.dll");
    ASSERT_TRUE(library.loaded());
    EXPECT_NE(library.findExport("Authentificate"), nullptr);
    // The lookup is by exact spelling: only the name with the extra syllable is exported, and the
    // usual spelling finds nothing.
    EXPECT_EQ(library.findExport("Authenticate"), nullptr);
}

TEST(ProcessTest, CurrentDirectoryFollowsTheProcess) {
    const fs::path previous = fs::current_path();
    TempDir dir;
    fs::current_path(dir.path());
    // Compared with what the file system reports, not with dir.path(), since a temporary path may
    // contain a symbolic link that the system resolves.
    EXPECT_EQ(platform::currentDirectory(), fs::current_path().wstring());
    // The working directory is shared by the whole process. Going back also leaves the temporary
    // directory before it is removed.
    fs::current_path(previous);
}

}  // namespace
