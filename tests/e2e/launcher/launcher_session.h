// The launcher program as a player meets it: a game directory holding the built
// launcher and the test authentication library, a working directory of its own, a
// loopback update server, a private X server, and the pointer driven with xdotool.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/launcher/window_pictures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tests/support/x_server.h"

// One launcher process; killed at the latest when the object goes.
class LauncherProcess {
public:
    // Starts `program` in `directory` with the test's environment plus `environment`;
    // its output goes to the file `output`.
    LauncherProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const std::filesystem::path& directory,
                    const std::map<std::string, std::string>& environment,
                    const std::filesystem::path& output);
    ~LauncherProcess();
    LauncherProcess(const LauncherProcess&) = delete;
    LauncherProcess& operator=(const LauncherProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The exit code once the process has ended (128 + the signal when a signal ended
    // it), waiting up to `limit`; empty while it still runs.
    std::optional<int> exitCode(std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

// Every file and directory under `root`, by relative path.
std::set<std::string> entriesUnder(const std::filesystem::path& root);

// Which launcher a test drives: the native one, or the Windows build under Wine (its
// build directory named by TAVRIN_WINDOWS_BIN).
enum class LauncherBuild { Native, Windows };

class LauncherTest : public ::testing::Test {
public:
    // The reference pictures, drawn in this process; one painter serves every test.
    static const ReferencePainter& painter();

protected:
    // The game directory, the launcher's working directory and the file names the
    // launcher and the test programs report through.
    explicit LauncherTest(LauncherBuild build = LauncherBuild::Native);
    void TearDown() override;

    // The private display: 1000 x 700, so the window is 853 x 480 at (73, 110). Empty
    // when the test can run, else why not.
    std::string startDisplay(WindowManager manager = WindowManager::None);
    // A path as the launcher under test takes it in its environment and command line.
    std::string launcherPath(const std::filesystem::path& path) const;
    // The launcher's executable in the game directory.
    std::filesystem::path launcherProgram() const;
    // Publishes `source` as game version `version`, with one news item, and serves it.
    void publishGame(int version);
    // Puts the published game into the game directory as an installation of `version`.
    void installGame(int version);

    // Starts the launcher in the working directory, with `environment` added to the
    // variables that point it at the test's server and record files.
    std::unique_ptr<LauncherProcess> startLauncher(
        const std::vector<std::string>& arguments = {},
        const std::map<std::string, std::string>& environment = {});

    // The launcher windows on the display, or those of one process.
    std::vector<std::string> launcherWindows(pid_t pid = 0) const;
    // The window of the launcher process, once it has one; empty after 10 seconds.
    std::string waitForWindow(const LauncherProcess& launcher) const;
    Rect frameOf(const std::string& window) const;
    bool isActive(const std::string& window) const;

    // Waits until the window shows `expected` rather than `other` inside `area`.
    bool waitUntilShows(const std::string& window, const Picture& expected, const Picture& other,
                        const Rect& area) const;
    // Clicks at window coordinates, then moves the pointer to a place of the window
    // where it touches nothing, so no button shows its hover face.
    void click(const std::string& window, int x, int y) const;
    void click(const std::string& window, const Button& button) const;
    void rest(const std::string& window) const;

    // A message box shown on the display; empty when none comes within 10 seconds.
    std::string waitForMessageBox() const;
    void dismiss(const std::string& box) const;

    // Records of the message boxes shown: "caption<TAB>text" each.
    std::vector<std::string> messages() const;
    // The programs started, each as its working directory and arguments.
    std::vector<std::vector<std::string>> startedPrograms() const;
    // How often the authentication library was called.
    int authenticationCalls() const;
    // What the authentication library answers next: its result and its text.
    void answerAuthentication(int result, const std::string& text) const;

    TempDir source;
    TempDir serverRoot;
    TempDir game;
    TempDir work;
    TempDir records;
    std::unique_ptr<XServer> display;
    std::unique_ptr<TestHttpServer> server;

    const LauncherBuild build;

private:
    int launchersStarted = 0;
};

#define REQUIRE_DISPLAY(...)                                         \
    if (std::string why = startDisplay(__VA_ARGS__); !why.empty()) { \
        GTEST_SKIP() << why;                                         \
    }
