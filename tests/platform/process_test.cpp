#include "platform/process.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/system.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_server.h"

namespace {

namespace fs = std::filesystem;
using platform::StartFailure;

struct SplitCase {
    std::string commandLine;
    std::vector<std::string> expected;
};

TEST(ProcessTest, SplitsCommandLinesLikeTheWindowsRuntime) {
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
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::getline(in, line);
    std::istringstream fieldsOfLine(line);
    std::vector<std::string> fields;
    for (std::string field; std::getline(fieldsOfLine, field, '\0');) {
        fields.push_back(field);
    }
    return fields;
}

TEST(ProcessTest, StartsAProgramWithItsArgumentsInTheGivenDirectory) {
    TempDir dir;
    fs::create_directory(dir.path() / "work dir");
    const fs::path record = dir.path() / "record";
    setenv("TAVRIN_TEST_RECORD", record.c_str(), 1);
    platform::StartResult result = platform::startProgram(
        fs::absolute(builtProgram("test-programs/argument_recorder")).wstring(),
        "Client.exe \"x y\" z\\\"q", (dir.path() / "work dir").wstring());
    unsetenv("TAVRIN_TEST_RECORD");
    ASSERT_TRUE(result.started());
    ASSERT_TRUE(waitUntil([&] { return readRecord(record).size() == 4; }));
    const std::vector<std::string> expected{(dir.path() / "work dir").string(), "Client.exe", "x y",
                                            "z\"q"};
    EXPECT_EQ(readRecord(record), expected);
}

TEST(ProcessTest, TellsWhyAProgramCouldNotStart) {
    TempDir dir;
    dir.write("not-executable", "data");
    platform::StartResult missing =
        platform::startProgram((dir.path() / "missing").wstring(), "missing", dir.wide());
    EXPECT_EQ(missing.failure, StartFailure::FileNotFound);
    EXPECT_EQ(missing.systemCode, static_cast<std::uint32_t>(ENOENT));
    platform::StartResult denied =
        platform::startProgram((dir.path() / "not-executable").wstring(), "x", dir.wide());
    EXPECT_EQ(denied.failure, StartFailure::Other);
    EXPECT_EQ(denied.systemCode, static_cast<std::uint32_t>(EACCES));
}

// A stand-in for pkexec first in PATH, acting out one way the request can end.
class FakeElevation {
public:
    explicit FakeElevation(const std::string& behaviour) : previousPath_(getenv("PATH")) {
        // The fake records its arguments, then answers like pkexec: the real one
        // closes its other descriptors when it starts the program.
        dir_.write("pkexec", "#!/bin/bash\nprintf '%s\\n' \"$@\" > \"" +
                                 (dir_.path() / "arguments").string() + "\"\n" + behaviour + "\n");
        fs::permissions(dir_.path() / "pkexec", fs::perms::owner_all);
        setenv("PATH", (dir_.path().string() + ":" + previousPath_).c_str(), 1);
    }
    ~FakeElevation() { setenv("PATH", previousPath_.c_str(), 1); }

    std::string arguments() const { return dir_.read("arguments"); }

private:
    TempDir dir_;
    std::string previousPath_;
};

constexpr const char* CLOSE_DESCRIPTORS =
    "for fd in $(ls /proc/$$/fd); do [ \"$fd\" -gt 2 ] && eval \"exec $fd>&-\"; done";

struct ElevationCase {
    const char* what;
    std::string behaviour;
    bool succeeds;
};

TEST(ProcessTest, ElevatedRestartSucceedsOnlyWhenTheProgramRuns) {
    const ElevationCase cases[] = {
        {"declined", "sleep 0.2; exit 126", false},
        {"authentication failed", "exit 127", false},
        {"started and still running", std::string(CLOSE_DESCRIPTORS) + "; exec sleep 2", true},
        {"started and already ended", "exit 0", true},
    };
    const std::string self = platform::toUtf8(platform::executablePath());
    for (const ElevationCase& c : cases) {
        FakeElevation fake(c.behaviour);
        EXPECT_EQ(platform::restartElevated(L"-ignoreinstances"), c.succeeds) << c.what;
        EXPECT_EQ(fake.arguments(), self + "\n-ignoreinstances\n") << c.what;
    }
}

TEST(ProcessTest, ElevatedRestartFailsCleanlyWithoutPkexec) {
    const std::string previousPath = getenv("PATH");
    TempDir empty;
    setenv("PATH", empty.path().c_str(), 1);
    EXPECT_FALSE(platform::restartElevated(L"-ignoreinstances"));
    setenv("PATH", previousPath.c_str(), 1);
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
    EXPECT_EQ(library.findExport("Authenticate"), nullptr);
}

TEST(ProcessTest, CurrentDirectoryFollowsTheProcess) {
    const fs::path previous = fs::current_path();
    TempDir dir;
    fs::current_path(dir.path());
    EXPECT_EQ(platform::currentDirectory(), fs::current_path().wstring());
    fs::current_path(previous);
}

}  // namespace
