// Starting programs where only the owner's permission bits make a file a program,
// and where the elevated restart goes through pkexec.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>

#include "platform/process.h"
#include "platform/system.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::StartFailure;

TEST(LinuxProcessTest, AFileWithoutExecutePermissionIsNoProgram) {
    TempDir dir;
    dir.write("not-executable", "data");
    platform::StartResult missing =
        platform::startProgram((dir.path() / "missing").wstring(), "missing", dir.wide());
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

TEST(LinuxProcessTest, ElevatedRestartSucceedsOnlyWhenTheProgramRuns) {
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

TEST(LinuxProcessTest, ElevatedRestartFailsCleanlyWithoutPkexec) {
    const std::string previousPath = getenv("PATH");
    TempDir empty;
    setenv("PATH", empty.path().c_str(), 1);
    EXPECT_FALSE(platform::restartElevated(L"-ignoreinstances"));
    setenv("PATH", previousPath.c_str(), 1);
}

}  // namespace
