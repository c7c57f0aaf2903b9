/*
 * Runs a launcher as a child process inside temporary directories and watches it from outside,
 * through the text of X command-line tools, screen captures and files in the records directory.
 * The build chosen at construction decides which executable is copied, whether it is spawned
 * directly or through the Wine runner, and how its windows are searched for. A test starts the
 * display first, then publishes and installs a game, then starts the launcher, because the
 * server's address is passed in the environment at spawn time. Window queries and message box
 * lookups poll, since the launcher draws in its own time.
 */
#include "tests/e2e/launcher/launcher_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/support/child_process.h"
#include "tools/tavrin_patch/publish/publish.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

// The window position given in the header follows from this size: centred, (1000 - 853) / 2 gives
// 73 and (700 - 480) / 2 gives 110. Changing either constant moves it.
constexpr int SCREEN_WIDTH = 1000;
constexpr int SCREEN_HEIGHT = 700;
// A point of the window over the background: no button, card or menu is there.
constexpr int REST_X = 560;
constexpr int REST_Y = 200;
// The class of the launcher's windows, as xdotool takes it: a pattern, so only the
// plain-letter part of the instance name. Under Wine the X class is the executable's
// name, so the Windows launcher's windows are found by their title.
const char* const LAUNCHER_CLASS = "TavrinLauncher";
// Anchored at both ends, so a window whose title merely contains these words does not match.
const char* const LAUNCHER_TITLE = "^Tavrin Launcher$";

// The cross build's directory; empty when none is named.
fs::path windowsBuild() {
    // A variable that is set but empty also yields an empty path, so both cases count as no
    // Windows build.
    const char* directory = std::getenv("TAVRIN_WINDOWS_BIN");
    return directory != nullptr ? fs::path(directory) : fs::path();
}

// Runs Windows programs quietly in the project's Wine prefix.
fs::path wineRunner() {
    return fs::path(TAVRIN_SOURCE_DIR) / "cmake" / "wine-run";
}

// Drops empty lines, so empty tool output gives an empty vector and "a\n\nb\n" gives two entries.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream input(text);
    for (std::string line; std::getline(input, line);) {
        if (!line.empty()) {
            result.push_back(line);
        }
    }
    return result;
}

// Uses the first occurrence of the label. atoi skips the blanks after it and stops at the first
// character that is no digit, so "Width: 853" gives 853; a missing label gives 0.
int valueAfter(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + label.size());
}

// Bytes that do not compress, so a held download stops visibly part-way.
std::string noise(std::size_t size) {
    std::string bytes(size, '\0');
    // The fixed seed gives the same bytes on every run.
    std::uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245 + 12345;
        // The unsigned state wraps modulo 2^32, and its low bits repeat after short periods, so
        // the top eight are taken. The first step gives 3554416254, whose top byte is 211.
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

}  // namespace

std::set<std::string> entriesUnder(const fs::path& root) {
    std::set<std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        // The generic form uses forward slashes, and the set sorts the names, so a comparison does
        // not depend on the order in which the directory is read.
        entries.insert(entry.path().lexically_relative(root).generic_string());
    }
    return entries;
}

LauncherProcess::LauncherProcess(const fs::path& program, const std::vector<std::string>& arguments,
                                 const fs::path& directory,
                                 const std::map<std::string, std::string>& environment,
                                 const fs::path& output) {
    std::vector<std::string> argvTexts{program.string()};
    argvTexts.insert(argvTexts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envTexts = environmentWith(environment);
    // The spawn call reads the strings through these pointers, so argvTexts and envTexts must stay
    // alive and unchanged until it returns.
    std::vector<char*> argv = pointersOf(argvTexts);
    std::vector<char*> envp = pointersOf(envTexts);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out these actions in the order they are added: a relative output path
    // would resolve in the new directory, and stderr can join stdout only once descriptor 1 has
    // been opened on the file.
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = 0;
    // When the spawn fails, pid_ stays -1; exitCode() then returns empty at once and the
    // destructor has nothing to kill.
    if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        pid_ = child;
    }
    posix_spawn_file_actions_destroy(&actions);
}

LauncherProcess::~LauncherProcess() {
    // Once exitCode() has reaped the child its pid may belong to another process, so no signal is
    // sent then. Otherwise the blocking waitpid makes sure the child is gone before the destructor
    // returns.
    if (pid_ > 0 && !exitCode_) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

// Polls every 10 ms without blocking. The do-while checks at least once even with a limit of zero,
// and the result is kept because a child can be reaped only once.
std::optional<int> LauncherProcess::exitCode(std::chrono::milliseconds limit) {
    if (exitCode_ || pid_ <= 0) {
        return exitCode_;
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // A child ended by SIGKILL, signal 9, is reported as 137.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitCode_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

// With no Windows build named, the game directory is left without a launcher; startDisplay() then
// returns the reason to skip, so it has to come before any start.
LauncherTest::LauncherTest(LauncherBuild build) : build(build) {
    if (build == LauncherBuild::Native) {
        fs::copy_file(builtProgram("TavrinGameLauncher"), launcherProgram());
        fs::copy_file(builtProgram("test-programs/auth/TavrinAuth.dll"),
                      game.path() / "TavrinAuth.dll");
    } else if (!windowsBuild().empty()) {
        fs::copy_file(windowsBuild() / "TavrinGameLauncher.exe", launcherProgram());
        fs::copy_file(windowsBuild() / "test-programs/auth/TavrinAuth.dll",
                      game.path() / "TavrinAuth.dll");
    }
    source.write("a.txt", "alpha");
    source.write("b.bin", noise(64 * 1024));
    records.write("news.txt", "Headline\nBody\n01.01.2026\nhttps://news.invalid/a\n");
}

// Launchers held by local variables of the test body are already destroyed here, so their output
// is complete, while the records directory still exists.
void LauncherTest::TearDown() {
    for (const fs::directory_entry& entry : fs::directory_iterator(records.path())) {
        if (entry.path().extension() != ".out") {
            continue;
        }
        const std::string output = records.read(entry.path().filename().string());
        // A sanitizer's report in a launcher's output fails the test.
        EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
        EXPECT_EQ(output.find("runtime error:"), std::string::npos) << output;
        // This also sees the two checks above, so a sanitizer report causes the log to be printed
        // as well.
        if (HasFailure()) {
            std::cerr << "--- " << entry.path().filename() << ":\n" << output << "\n";
        }
    }
}

std::string LauncherTest::startDisplay(WindowManager manager) {
    if (build == LauncherBuild::Windows && windowsBuild().empty()) {
        return "TAVRIN_WINDOWS_BIN names no Windows build";
    }
    display = std::make_unique<XServer>(SCREEN_WIDTH, SCREEN_HEIGHT, manager);
    if (!display->running()) {
        return "no X server could be started";
    }
    // Wine's desktop belongs to the display its session started on: a new session
    // puts it on this test's display.
    if (build == LauncherBuild::Windows) {
        runChild(wineRunner(), {"--end-session"});
    }
    return "";
}

std::string LauncherTest::launcherPath(const fs::path& path) const {
    if (build == LauncherBuild::Native) {
        return path.string();
    }
    // Wine's drive Z: is the root of the file system.
    std::string windows = "Z:" + path.string();
    // For example, /tmp/r/messages becomes Z:\tmp\r\messages.
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

fs::path LauncherTest::launcherProgram() const {
    return game.path() /
           (build == LauncherBuild::Native ? "TavrinGameLauncher" : "TavrinGameLauncher.exe");
}

void LauncherTest::publishGame(int version) {
    PublishOptions options;
    options.gameDir = source.path();
    options.serverRoot = serverRoot.path();
    options.version = version;
    options.newsFile = records.path() / "news.txt";
    // A failed assertion leaves only this function; the calling test goes on, with the server not
    // set here.
    ASSERT_TRUE(publish(options).ok());
    server = std::make_unique<TestHttpServer>(serverRoot.path());
}

void LauncherTest::installGame(int version) {
    // Takes the files straight from the source directory, as they are at the time of the call.
    // Existing files are not overwritten but raise an exception, so a second call in one test
    // fails on a.txt.
    fs::copy(source.path(), game.path(), fs::copy_options::recursive);
    game.write("TavrinLauncher.ini", std::to_string(version));
}

std::unique_ptr<LauncherProcess> LauncherTest::startLauncher(
    const std::vector<std::string>& arguments, const std::map<std::string, std::string>& extra) {
    const fs::path& r = records.path();
    std::map<std::string, std::string> environment = extra;
    // insert() keeps keys that are already there, so a test can redirect these record files
    // through its own variables. The server address below is assigned instead and replaces a value
    // given by the test whenever a server exists.
    environment.insert({
        {"TAVRIN_MESSAGE_LOG", launcherPath(r / "messages")},
        {"TAVRIN_TEST_RECORD", launcherPath(r / "started")},
        {"TAVRIN_TEST_AUTH_ANSWER", launcherPath(r / "auth-answer")},
        {"TAVRIN_TEST_AUTH_CALLS", launcherPath(r / "auth-calls")},
    });
    if (server) {
        environment["TAVRIN_UPDATE_SERVER"] = server->address();
    }
    // The counter gives each start its own log, beginning with launcher-1.out, and the ".out"
    // extension is what TearDown() looks for.
    const fs::path output = r / ("launcher-" + std::to_string(++launchersStarted) + ".out");
    if (build == LauncherBuild::Native) {
        return std::make_unique<LauncherProcess>(launcherProgram(), arguments, work.path(),
                                                 environment, output);
    }
    std::vector<std::string> wineArguments{launcherProgram().string()};
    wineArguments.insert(wineArguments.end(), arguments.begin(), arguments.end());
    return std::make_unique<LauncherProcess>(wineRunner(), wineArguments, work.path(), environment,
                                             output);
}

std::vector<std::string> LauncherTest::launcherWindows(pid_t pid) const {
    // With --all a window must meet every condition given, so the pid and the class or title
    // narrow the search together. A pid of zero or less leaves out the process condition.
    std::vector<std::string> arguments{"xdotool", "search", "--all"};
    if (pid > 0) {
        arguments.insert(arguments.end(), {"--pid", std::to_string(pid)});
    }
    if (build == LauncherBuild::Native) {
        arguments.insert(arguments.end(), {"--class", LAUNCHER_CLASS});
    } else {
        arguments.insert(arguments.end(), {"--name", LAUNCHER_TITLE});
    }
    return lines(xTool(arguments));
}

std::string LauncherTest::waitForWindow(const LauncherProcess& launcher) const {
    std::string found;
    waitUntil([&] {
        std::vector<std::string> windows = launcherWindows(launcher.pid());
        found = windows.empty() ? std::string() : windows.front();
        // A window can be found before it is mapped; frameOf() gives an empty rectangle until it
        // is viewable, so clicks and captures do not come too early.
        return !found.empty() && frameOf(found).width() > 0;
    });
    return found;
}

Rect LauncherTest::frameOf(const std::string& window) const {
    const std::string info = xTool({"xwininfo", "-id", window});
    if (info.find("IsViewable") == std::string::npos) {
        return {};
    }
    const int x = valueAfter(info, "Absolute upper-left X:");
    const int y = valueAfter(info, "Absolute upper-left Y:");
    // Right and bottom are exclusive edges: a window of 853 x 480 at (73, 110) gives (73, 110,
    // 926, 590).
    return {x, y, x + valueAfter(info, "Width:"), y + valueAfter(info, "Height:")};
}

bool LauncherTest::isActive(const std::string& window) const {
    // Ids are compared as text, so the window must be in the decimal form xdotool prints, not the
    // hexadecimal form that waitForMessageBox() returns. No active window gives an empty list and
    // so false.
    return lines(xTool({"xdotool", "getactivewindow"})) == std::vector<std::string>{window};
}

bool LauncherTest::waitUntilShows(const std::string& window, const Picture& expected,
                                  const Picture& other, const Rect& area) const {
    Likeness last;
    const bool shown = waitUntil([&] {
        // Each round reads the frame and captures the screen anew. The last comparison is kept
        // outside the lambda for the report on failure.
        last = compare(captureScreen(frameOf(window)), expected, other, area);
        return build == LauncherBuild::Native ? last.shows() : last.resembles();
    });
    if (!shown) {
        std::cerr << "the window shows " << last.likeExpected << " (nearby: " << last.nearbyExpected
                  << ", nearer: " << last.nearerExpected << ") of " << last.differing
                  << " pixels as expected in (" << area.left << ", " << area.top << ", "
                  << area.right << ", " << area.bottom << ")\n";
    }
    return shown;
}

void LauncherTest::click(const std::string& window, int x, int y) const {
    const Rect frame = frameOf(window);
    xTool({"xdotool", "mousemove", std::to_string(frame.left + x), std::to_string(frame.top + y),
           "click", "1"});
    rest(window);
}

void LauncherTest::click(const std::string& window, const Button& button) const {
    // Aims at the middle of the button, rounded down: a width of 31 adds 15 to its left edge.
    click(window, button.x + button.width / 2, button.y + button.height / 2);
}

void LauncherTest::rest(const std::string& window) const {
    const Rect frame = frameOf(window);
    xTool({"xdotool", "mousemove", std::to_string(frame.left + REST_X),
           std::to_string(frame.top + REST_Y)});
}

std::string LauncherTest::waitForMessageBox() const {
    static const std::regex NAMED_WINDOW(R"(^\s*(0x[0-9a-f]+) "[^"])");
    std::string box;
    waitUntil([&] {
        // The whole tree is searched, not just the root's children, because a window manager may
        // place the box inside a frame window of its own.
        for (const std::string& line : lines(xTool({"xwininfo", "-root", "-tree"}))) {
            std::smatch match;
            // The pattern passes over unnamed windows and captures the id; the window type then
            // tells a dialog from the launcher's own window. The id is stored only when both hold,
            // so a timeout returns an empty string.
            if (std::regex_search(line, match, NAMED_WINDOW) &&
                xTool({"xprop", "-id", match[1], "_NET_WM_WINDOW_TYPE"}).find("DIALOG") !=
                    std::string::npos) {
                box = match[1];
                return true;
            }
        }
        return false;
    });
    return box;
}

void LauncherTest::dismiss(const std::string& box) const {
    // The key is sent to the box itself, so it need not have the input focus, which matters on a
    // display without a window manager.
    xTool({"xdotool", "key", "--window", box, "Return"});
}

std::vector<std::string> LauncherTest::messages() const {
    // Each record ends with a NUL byte and a line end; texts may hold line ends.
    static const std::string END("\0\n", 2);
    const std::string log = records.read("messages");
    std::vector<std::string> result;
    // Only text followed by the full terminator counts, so a record still being written is left
    // out. The terminator needs its explicit length of 2: built from the bare literal it would be
    // empty, and this loop would never advance.
    for (std::size_t start = 0, end; (end = log.find(END, start)) != std::string::npos;
         start = end + END.size()) {
        result.push_back(log.substr(start, end - start));
    }
    return result;
}

std::vector<std::vector<std::string>> LauncherTest::startedPrograms() const {
    std::vector<std::vector<std::string>> result;
    for (const std::string& line : lines(records.read("started"))) {
        std::vector<std::string> words;
        std::istringstream input(line);
        // Splitting at NUL keeps words with spaces whole, and a NUL at the end adds no extra word:
        // "/w\0-x\0" gives "/w" and "-x".
        for (std::string word; std::getline(input, word, '\0');) {
            words.push_back(word);
        }
        result.push_back(words);
    }
    return result;
}

int LauncherTest::authenticationCalls() const {
    return static_cast<int>(lines(records.read("auth-calls")).size());
}

void LauncherTest::answerAuthentication(int result, const std::string& text) const {
    // The first line holds the number and everything after it is the text, so a result of 0 with
    // "ok" is stored as "0\nok".
    records.write("auth-answer", std::to_string(result) + "\n" + text);
}

const ReferencePainter& LauncherTest::painter() {
    // Built at the first call and kept until the program ends, so references to it stay valid
    // across tests.
    static const ReferencePainter instance;
    return instance;
}
