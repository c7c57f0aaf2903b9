// Linux implementation of starting programs: posix_spawn, and xdg-open for files and
// links that are not programs.
#include "platform/process.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <thread>
#include <vector>

#include "platform/system.h"

extern char** environ;

namespace platform {

namespace {

bool isProgram(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// Spawns `arguments[0]` (looked up in PATH when it has no slash) and reaps it in the
// background, so no finished child is left behind.
bool spawn(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    std::thread([child] {
        int status = 0;
        waitpid(child, &status, 0);
    }).detach();
    return true;
}

}  // namespace

bool openWithDefaultAction(const std::wstring& file, const std::wstring& parameters) {
    const bool isLink = file.find(L"://") != std::wstring::npos;
    std::string native = isLink ? toUtf8(file) : nativePath(file);
    if (!isLink && access(native.c_str(), F_OK) != 0) {
        return false;
    }
    if (!isProgram(native)) {
        return spawn({"xdg-open", native});
    }
    std::vector<std::string> arguments{native};
    std::istringstream words(toUtf8(parameters));
    for (std::string word; words >> word;) {
        arguments.push_back(word);
    }
    return spawn(arguments);
}

}  // namespace platform
