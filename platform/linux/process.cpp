// Linux implementation of starting programs: posix_spawn, xdg-open for files and
// links that are not programs, pkexec for administrator rights, dlopen for libraries.
#include "platform/process.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "platform/system.h"

extern char** environ;

namespace platform {

namespace {

constexpr int ELEVATION_GRACE_MS = 250;

// What an elevated launcher needs of this one's environment: the X display and its
// key, and the settings a player or a test may have given the launcher.
constexpr const char* HANDED_OVER[] = {"DISPLAY", "XAUTHORITY", "TAVRIN_UPDATE_SERVER",
                                       "TAVRIN_CODE_PAGE"};

// Where X clients look for the display's key when XAUTHORITY is not set; empty when
// there is no such file.
std::string defaultXAuthority() {
    const char* home = std::getenv("HOME");
    const std::string path = home != nullptr ? std::string(home) + "/.Xauthority" : "";
    return !path.empty() && access(path.c_str(), R_OK) == 0 ? path : "";
}

bool inSearchPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

struct SpawnRequest {
    std::string file;  // a path, or a name looked up in PATH when `searchPath` is set
    std::vector<std::string> arguments;
    std::string workingDirectory;  // empty: this process's own
    int inherit = -1;              // a descriptor the program keeps despite close-on-exec
    bool searchPath = false;
};

bool isProgram(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// Starts the program with a clean signal state (no blocked signals, SIGPIPE at its
// default) and returns the system's error number, 0 on success.
int spawnProcess(const SpawnRequest& request, pid_t& child) {
    std::vector<char*> argv;
    for (const std::string& argument : request.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!request.workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, request.workingDirectory.c_str());
    }
    if (request.inherit >= 0) {
        // Duplicating a descriptor onto itself clears its close-on-exec flag.
        posix_spawn_file_actions_adddup2(&actions, request.inherit, request.inherit);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    auto spawner = request.searchPath ? posix_spawnp : posix_spawn;
    int error = spawner(&child, request.file.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

// Waits for the child on a thread of its own, so no finished child is left behind.
void reapInBackground(pid_t child) {
    std::thread([child] {
        int status = 0;
        waitpid(child, &status, 0);
    }).detach();
}

bool spawnAndForget(const SpawnRequest& request) {
    pid_t child = 0;
    if (spawnProcess(request, child) != 0) {
        return false;
    }
    reapInBackground(child);
    return true;
}

std::vector<std::string> splitAtBlanks(const std::wstring& parameters) {
    std::vector<std::string> words;
    std::istringstream input(toUtf8(parameters));
    for (std::string word; input >> word;) {
        words.push_back(word);
    }
    return words;
}

// Waits until the program behind `pipe` has either replaced itself with the elevated
// program (its copy of the pipe closes on exec) or ended. A process that ends closes
// its descriptors a moment before it can be waited for, so a short grace tells the
// two apart. True when the elevated program runs or ended normally.
bool elevationSucceeded(pid_t child, int pipe) {
    char ignored;
    while (true) {
        ssize_t count = read(pipe, &ignored, 1);
        if (count == 0 || (count < 0 && errno != EINTR)) {
            break;
        }
    }
    for (int waited = 0; waited < ELEVATION_GRACE_MS; waited += 10) {
        int status = 0;
        pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended != 0) {
            return ended == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        usleep(10 * 1000);
    }
    reapInBackground(child);
    return true;
}

// A missing program is told apart from a missing folder on its path, which the system
// reports alike.
StartFailure startFailureOf(int error, const std::string& path) {
    if (error != ENOENT) {
        return StartFailure::Other;
    }
    struct stat folder {};
    const std::string parent = path.substr(0, path.find_last_of('/') + 1);
    const bool folderExists = stat(parent.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
    return folderExists ? StartFailure::FileNotFound : StartFailure::Other;
}

}  // namespace

bool openWithDefaultAction(const std::wstring& file, const std::wstring& parameters, ShowCommand) {
    const bool isLink = file.find(L"://") != std::wstring::npos;
    std::string native = isLink ? toUtf8(file) : nativePath(file);
    if (!isLink && access(native.c_str(), F_OK) != 0) {
        return false;
    }
    if (!isProgram(native)) {
        return spawnAndForget({"xdg-open", {"xdg-open", native}, {}, -1, true});
    }
    std::vector<std::string> arguments{native};
    for (std::string& word : splitAtBlanks(parameters)) {
        arguments.push_back(word);
    }
    SpawnRequest request;
    request.file = native;
    request.arguments = arguments;
    return spawnAndForget(request);
}

bool openWebLink(const std::wstring& address) {
    // The desktop's opener hands a web address to the browser.
    return spawnAndForget({"xdg-open", {"xdg-open", toUtf8(address)}, {}, -1, true});
}

StartResult startProgram(const std::wstring& program, const std::string& commandLine,
                         const std::wstring& workingDirectory) {
    // A relative program path is taken from this process's directory, not the
    // program's working directory.
    std::string path = nativePath(program);
    if (!path.empty() && path.front() != '/') {
        path = nativePath(currentDirectory()) + "/" + path;
    }
    SpawnRequest request{path, splitCommandLine(commandLine), nativePath(workingDirectory)};
    if (request.arguments.empty()) {
        request.arguments.push_back(request.file);
    }
    pid_t child = 0;
    const int error = spawnProcess(request, child);
    if (error == 0) {
        reapInBackground(child);
        return {};
    }
    return {startFailureOf(error, path), static_cast<std::uint32_t>(error)};
}

bool restartElevated(const std::wstring& parameters) {
    const std::wstring self = executablePath();
    int pipe[2];
    if (self.empty() || pipe2(pipe, O_CLOEXEC) != 0) {
        return false;
    }
    // pkexec starts the program with a clean environment: the display, its key and the
    // launcher's own settings are handed over through env.
    std::vector<std::string> arguments{"pkexec", "/usr/bin/env"};
    for (const char* name : HANDED_OVER) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
            arguments.push_back(std::string(name) + "=" + value);
        }
    }
    if (std::getenv("XAUTHORITY") == nullptr && !defaultXAuthority().empty()) {
        arguments.push_back("XAUTHORITY=" + defaultXAuthority());
    }
    arguments.push_back(nativePath(self));
    for (std::string& word : splitAtBlanks(parameters)) {
        arguments.push_back(word);
    }
    // pkexec keeps the pipe open while it asks and closes it when it starts the
    // program, so the end of the pipe tells when the question was answered.
    pid_t child = 0;
    const int error = spawnProcess({"pkexec", arguments, {}, pipe[1], true}, child);
    close(pipe[1]);
    const bool succeeded = error == 0 && elevationSucceeded(child, pipe[0]);
    close(pipe[0]);
    return succeeded;
}

bool canRestartElevated() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0' && inSearchPath("pkexec");
}

bool isElevated() {
    return geteuid() == 0;
}

std::wstring currentDirectory() {
    std::vector<char> buffer(256);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
    return fromNativePath(buffer.data());
}

SharedLibrary SharedLibrary::load(const std::wstring& directory, const std::wstring& name) {
    void* handle = nullptr;
    if (!directory.empty()) {
        handle = dlopen(nativePath(directory + L"/" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (handle == nullptr) {
        handle = dlopen(nativePath(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    return SharedLibrary(handle);
}

void* SharedLibrary::findExport(const char* name) const {
    return handle_ == nullptr ? nullptr : dlsym(handle_, name);
}

}  // namespace platform
