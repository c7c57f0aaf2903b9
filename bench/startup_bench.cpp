// The launcher window's start and its cost while idle, on a private X server (Xvfb)
// with a 1920 x 1080 screen, the size most players have, side by side with xmessage,
// a small X program, on the same display in the same run:
//
// - from process start to the window mapped, as this program sees it as a client of
//   the X server, for both programs, and the launcher's ratio to xmessage;
// - from process start to the launcher's first frame on screen (the window mapped and
//   its first paint copied to it), from the launcher's start-up trace
//   (TAVRIN_STARTUP_TRACE), with the steps before it; target: 200 ms;
// - the CPU use of each idle window over a few seconds, from /proc/<pid>/stat, once
//   the launcher's update run has ended; target: under 1 % of a core.
//
// The launcher's update server is a closed port, so its run ends at once.
// Usage: startup_bench [RUNS [LAUNCHER]]   (defaults: 9 runs, the launcher built
// beside this program)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/x_server.h"

// Last: Xlib defines names such as None as macros.
#include <X11/Xlib.h>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int SCREEN_WIDTH = 1920;
constexpr int SCREEN_HEIGHT = 1080;
constexpr double FIRST_FRAME_TARGET_MS = 200;
constexpr double IDLE_TARGET_PERCENT = 1;
constexpr auto MAP_LIMIT = std::chrono::seconds(10);
constexpr auto SETTLE = std::chrono::seconds(3);
constexpr auto IDLE_SAMPLE = std::chrono::seconds(10);
// The steps of the launcher's start-up trace, in order; the last is the first frame.
const char* const STEPS[] = {"display measured", "resources loaded", "window created",
                             "first frame shown"};

double secondsOf(Clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// Tells when a top-level window is mapped on the display: the X server reports the
// map of every child of the root window to a client that asks for it.
class MapWatcher {
public:
    MapWatcher() : display_(XOpenDisplay(nullptr)) {
        if (display_ != nullptr) {
            XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
            XSync(display_, False);
        }
    }
    ~MapWatcher() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    MapWatcher(const MapWatcher&) = delete;
    MapWatcher& operator=(const MapWatcher&) = delete;

    bool connected() const { return display_ != nullptr; }

    // Forgets what happened so far.
    void clear() { XSync(display_, True); }

    // The time of the next map, on the steady clock; empty after MAP_LIMIT.
    std::optional<double> waitForMap() {
        const auto end = Clock::now() + MAP_LIMIT;
        while (Clock::now() < end) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == MapNotify) {
                    return secondsOf(Clock::now());
                }
            }
            pollfd descriptor{ConnectionNumber(display_), POLLIN, 0};
            poll(&descriptor, 1, 100);
        }
        return std::nullopt;
    }

private:
    Display* display_;
};

// A program started with its output dropped; killed when the object goes.
class Started {
public:
    Started(const fs::path& program, const std::vector<std::string>& arguments,
            const fs::path& directory) {
        std::vector<std::string> texts{program.string()};
        texts.insert(texts.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& text : texts) {
            argv.push_back(text.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        at = secondsOf(Clock::now());
        if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Started() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    pid_t pid = -1;
    double at = 0;  // when it was started, on the steady clock
};

// User and system CPU seconds the process has used so far, all its threads.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The fields after the command name, which is in parentheses and may hold blanks.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14 || index == 15) {
            ticks += std::stol(field);
        }
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Percent of one core each process uses over the same IDLE_SAMPLE.
std::vector<double> idlePercents(const std::vector<pid_t>& pids) {
    std::vector<double> before;
    for (pid_t pid : pids) {
        before.push_back(cpuSeconds(pid));
    }
    const auto start = Clock::now();
    std::this_thread::sleep_for(IDLE_SAMPLE);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> percents;
    for (std::size_t i = 0; i < pids.size(); ++i) {
        percents.push_back((cpuSeconds(pids[i]) - before[i]) / seconds * 100);
    }
    return percents;
}

// The steps of a start-up trace, by name, on the steady clock.
std::map<std::string, double> readTrace(const fs::path& path) {
    std::map<std::string, double> steps;
    std::ifstream trace(path);
    for (std::string line; std::getline(trace, line);) {
        const std::size_t blank = line.find(' ');
        if (blank != std::string::npos) {
            steps.emplace(line.substr(blank + 1), std::stod(line.substr(0, blank)));
        }
    }
    return steps;
}

struct Setup {
    fs::path launcher;  // in its own game directory
    fs::path work;      // the launcher's working directory
    fs::path trace;
};

// Milliseconds from start to each step of one launcher start, and to its map.
std::map<std::string, double> startLauncher(const Setup& setup, MapWatcher& watcher) {
    fs::remove(setup.trace);
    watcher.clear();
    Started launcher(setup.launcher, {"-ignoreinstances"}, setup.work);
    std::map<std::string, double> result;
    if (std::optional<double> mapped = watcher.waitForMap()) {
        result["mapped"] = (*mapped - launcher.at) * 1000;
    }
    // The trace's last line follows the map closely; wait for it.
    waitUntil([&] { return readTrace(setup.trace).count(STEPS[std::size(STEPS) - 1]) > 0; });
    for (const auto& [step, at] : readTrace(setup.trace)) {
        result[step] = (at - launcher.at) * 1000;
    }
    return result;
}

std::optional<double> startPeer(const Setup& setup, MapWatcher& watcher) {
    watcher.clear();
    Started peer("xmessage", {"-geometry", "+0+0", "Tavrin Launcher"}, setup.work);
    std::optional<double> mapped = watcher.waitForMap();
    if (!mapped) {
        return std::nullopt;
    }
    return (*mapped - peer.at) * 1000;
}

struct Figure {
    std::vector<double> values;

    void add(std::optional<double> value) {
        if (value) {
            values.push_back(*value);
        }
    }
    double median() const { return values.empty() ? 0 : ::median(values); }
    double fastest() const {
        return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
    }
};

void printRow(const std::string& name, const Figure& figure, const Figure& peer) {
    std::printf("%-42s %8.0f %10.0f %13.2fx\n", name.c_str(), figure.median(), figure.fastest(),
                figure.median() / peer.median());
}

void printStart(const std::map<std::string, Figure>& launcher, const Figure& peer, int runs) {
    std::printf("start to window, ms (median of %d runs)\n", runs);
    std::printf("%-42s %8s %10s %14s\n", "", "median", "fastest", "ours / xmessage");
    std::printf("%-42s %8.0f %10.0f\n", "xmessage: window mapped", peer.median(), peer.fastest());
    const Figure none;
    auto figureOf = [&](const std::string& step) {
        auto found = launcher.find(step);
        return found != launcher.end() ? found->second : none;
    };
    printRow("launcher: window mapped", figureOf("mapped"), peer);
    for (const char* step : STEPS) {
        printRow("launcher: " + std::string(step), figureOf(step), peer);
    }
    const double firstFrame = figureOf(STEPS[std::size(STEPS) - 1]).median();
    std::printf("target: first frame within %.0f ms of process start: %s\n\n",
                FIRST_FRAME_TARGET_MS,
                firstFrame > 0 && firstFrame <= FIRST_FRAME_TARGET_MS ? "met" : "NOT MET");
}

void measureIdle(const Setup& setup) {
    Started launcher(setup.launcher, {"-ignoreinstances"}, setup.work);
    Started peer("xmessage", {"-geometry", "+0+0", "Tavrin Launcher"}, setup.work);
    std::this_thread::sleep_for(SETTLE);
    const std::vector<double> percents = idlePercents({launcher.pid, peer.pid});
    std::printf("idle window, %% of one core over %lld s\n",
                static_cast<long long>(IDLE_SAMPLE.count()));
    std::printf("%-42s %8.2f\n%-42s %8.2f\n", "xmessage", percents[1], "launcher", percents[0]);
    std::printf("target: idle under %.0f %% of a core: %s\n", IDLE_TARGET_PERCENT,
                percents[0] < IDLE_TARGET_PERCENT ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::stoi(argv[1]) : 9;
    const fs::path built =
        argc > 2 ? fs::path(argv[2])
                 : fs::canonical(argv[0]).parent_path().parent_path() / "TavrinGameLauncher";
    XServer server(SCREEN_WIDTH, SCREEN_HEIGHT);
    MapWatcher watcher;
    if (!server.running() || !watcher.connected()) {
        std::fprintf(stderr, "no X server could be started\n");
        return 1;
    }
    const fs::path root =
        fs::temp_directory_path() / ("tavrin-startup-bench-" + std::to_string(getpid()));
    const Setup setup{root / "game" / "TavrinGameLauncher", root / "work", root / "trace"};
    fs::create_directories(setup.launcher.parent_path());
    fs::create_directories(setup.work);
    fs::copy_file(built, setup.launcher);
    setenv("TAVRIN_UPDATE_SERVER", "127.0.0.1:1", 1);
    setenv("TAVRIN_STARTUP_TRACE", setup.trace.c_str(), 1);

    std::map<std::string, Figure> launcher;
    Figure peer;
    for (int round = 0; round < runs; ++round) {
        // The order alternates, so that neither program always meets the other's
        // aftermath.
        if (round % 2 == 1) {
            peer.add(startPeer(setup, watcher));
        }
        for (const auto& [step, ms] : startLauncher(setup, watcher)) {
            launcher[step].add(ms);
        }
        if (round % 2 == 0) {
            peer.add(startPeer(setup, watcher));
        }
    }
    printStart(launcher, peer, runs);
    measureIdle(setup);
    fs::remove_all(root);
    return 0;
}
