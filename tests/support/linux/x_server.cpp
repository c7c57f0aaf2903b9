#include "tests/support/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/child_process.h"

namespace {

constexpr int FIRST_DISPLAY = 1000;
constexpr int DISPLAY_RANGE = 2000;
constexpr int TRIES = 4;

// Starts a helper whose output goes nowhere (so it never holds the test runner's
// pipes) and that is ended when the test process dies, also when it is killed.
pid_t spawn(const std::vector<std::string>& arguments, int keepFd) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            _exit(127);
        }
        if (keepFd >= 0) {
            dup2(keepFd, 3);
        }
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(devNull, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(devNull);
    return child;
}

void end(pid_t& child) {
    if (child > 0) {
        kill(child, SIGTERM);
        int status = 0;
        waitpid(child, &status, 0);
        child = -1;
    }
}

// The display number Xvfb writes to its -displayfd descriptor once it accepts clients.
std::string readDisplayNumber(int fd) {
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (number.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd descriptor{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) {
            return {};
        }
        char buffer[32];
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count <= 0) {
            return {};
        }
        number.append(buffer, static_cast<std::size_t>(count));
    }
    return number.substr(0, number.find('\n'));
}

// The window manager is ready once it has announced itself on the root window and
// its event loop answers: it has switched to another desktop and back. Windows
// shown while it still starts up may be left unmanaged.
bool managerIsReady() {
    bool announced = waitUntil([] {
        return xTool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
               std::string::npos;
    });
    auto switchTo = [](const std::string& desktop) {
        return waitUntil([&] {
            xTool({"xdotool", "set_desktop", desktop});
            return xTool({"xdotool", "get_desktop"}) == desktop + "\n";
        });
    };
    return announced && switchTo("1") && switchTo("0");
}

}  // namespace

XServer::XServer(int width, int height, WindowManager manager) {
    if (const char* display = std::getenv("DISPLAY")) {
        previousDisplay_ = display;
    }
    // Each test process takes display numbers of its own: a number that another
    // server has just given up can still be in use while that server ends. The server
    // does not reset when its last client leaves: a test may connect again at once.
    const int first = FIRST_DISPLAY + static_cast<int>(getpid() % DISPLAY_RANGE) * TRIES;
    std::string number;
    for (int display = first; display < first + TRIES && number.empty(); ++display) {
        number = startServer(display, width, height);
    }
    if (number.empty()) {
        return;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    if (manager == WindowManager::Openbox) {
        manager_ = spawn({"openbox", "--sm-disable"}, -1);
        if (!managerIsReady()) {
            return;
        }
    }
    running_ = true;
}

std::string XServer::startServer(int display, int width, int height) {
    int pipe[2];
    if (pipe2(pipe, O_CLOEXEC) != 0) {
        return {};
    }
    server_ = spawn({"Xvfb", ":" + std::to_string(display), "-displayfd", "3", "-screen", "0",
                     std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten",
                     "tcp", "-noreset"},
                    pipe[1]);
    close(pipe[1]);
    std::string number = server_ > 0 ? readDisplayNumber(pipe[0]) : std::string();
    close(pipe[0]);
    if (number.empty()) {
        end(server_);
    }
    return number;
}

XServer::~XServer() {
    end(manager_);
    end(server_);
    if (previousDisplay_.empty()) {
        unsetenv("DISPLAY");
    } else {
        setenv("DISPLAY", previousDisplay_.c_str(), 1);
    }
}

std::string xTool(const std::vector<std::string>& arguments) {
    std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    ChildResult result =
        runChild("/usr/bin/" + arguments.front(), rest, {}, {}, std::chrono::seconds(20));
    return result.exitCode == 0 ? result.output : std::string();
}
