// Starting programs where only the owner's permission bits make a file a program,
// and where the elevated restart goes through pkexec.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <map>
#include <optional>
#include <vector>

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

using Variables = std::map<std::string, std::string>;

// Environment variables set (an empty value: unset) for the object's life.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const Variables& values) {
        for (const auto& [name, value] : values) {
            const char* before = getenv(name.c_str());
            previous_.emplace_back(name,
                                   before ? std::optional<std::string>(before) : std::nullopt);
            value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : previous_) {
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> previous_;
};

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
    // pkexec clears the environment: the display, its key and the launcher's settings
    // go along through env, so the elevated launcher can open its window.
    const Variables handedOver = {{"DISPLAY", ":52.0"},
                                  {"XAUTHORITY", "/run/x key"},
                                  {"TAVRIN_UPDATE_SERVER", "127.0.0.1:9"},
                                  {"TAVRIN_CODE_PAGE", ""}};
    ScopedEnvironment environment(handedOver);
    const std::string self = platform::toUtf8(platform::executablePath());
    const std::string expected =
        "/usr/bin/env\nDISPLAY=:52.0\nXAUTHORITY=/run/x key\n"
        "TAVRIN_UPDATE_SERVER=127.0.0.1:9\n" +
        self + "\n-ignoreinstances\n";
    for (const ElevationCase& c : cases) {
        FakeElevation fake(c.behaviour);
        EXPECT_EQ(platform::restartElevated(L"-ignoreinstances"), c.succeeds) << c.what;
        EXPECT_EQ(fake.arguments(), expected) << c.what;
    }
}

TEST(LinuxProcessTest, ElevationNeedsPkexecAndADisplay) {
    FakeElevation fake("exit 0");
    {
        ScopedEnvironment display(Variables{{"DISPLAY", ":52"}});
        EXPECT_TRUE(platform::canRestartElevated());
    }
    {
        ScopedEnvironment noDisplay(Variables{{"DISPLAY", ""}});
        EXPECT_FALSE(platform::canRestartElevated());
    }
    const std::string previousPath = getenv("PATH");
    TempDir empty;
    setenv("PATH", empty.path().c_str(), 1);
    ScopedEnvironment display(Variables{{"DISPLAY", ":52"}});
    EXPECT_FALSE(platform::canRestartElevated());
    setenv("PATH", previousPath.c_str(), 1);
}

TEST(LinuxProcessTest, ElevatedRestartFailsCleanlyWithoutPkexec) {
    const std::string previousPath = getenv("PATH");
    TempDir empty;
    setenv("PATH", empty.path().c_str(), 1);
    EXPECT_FALSE(platform::restartElevated(L"-ignoreinstances"));
    setenv("PATH", previousPath.c_str(), 1);
}

}  // namespace
