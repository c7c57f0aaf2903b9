/*
 * Spawns a program with its standard output and error on two pipes, collects both, then waits for
 * the exit, all against one deadline. The pipes are read together while the program runs, because
 * a program blocked on a full pipe would never end. environmentWith supplies the variables, here
 * and for programs kept running in the background.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace {

// Reads both pipes until they close or the deadline passes.
void drain(int outFd, int errFd, ChildResult& result, std::chrono::steady_clock::time_point end) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    // Shares its index with `fds`: 0 is standard output, 1 is standard error.
    std::string* sinks[2] = {&result.output, &result.errors};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(fds, 2, static_cast<int>(left.count())) <= 0) {
            return;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN, since a closed pipe may report only a
            // hang-up.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
            if (count <= 0) {
                // poll skips negative descriptors, so a finished pipe no longer wakes it. The
                // descriptor itself is closed by runChild.
                fds[i].fd = -1;
                --open;
            } else {
                sinks[i]->append(buffer, static_cast<std::size_t>(count));
            }
        }
    }
}

}  // namespace

ChildResult runChild(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment,
                     const std::filesystem::path& directory, std::chrono::seconds limit) {
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child. The duplicates lose the close-on-exec mark, while the pipe's
    // own descriptors vanish when the program starts.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (!directory.empty()) {
        // The change happens before the program is executed, so a relative `program` is looked up
        // from `directory`.
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    }
    std::vector<std::string> argvTexts{program.string()};
    argvTexts.insert(argvTexts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envTexts = environmentWith(environment);
    std::vector<char*> argv = pointersOf(argvTexts);
    std::vector<char*> envp = pointersOf(envTexts);
    pid_t child = 0;
    int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The write ends must be closed here before drain, which otherwise would wait for an end of
    // output that cannot come.
    close(out[1]);
    close(err[1]);
    ChildResult result;
    // If the spawn failed, the result keeps its exit code of -1 and empty texts.
    if (spawned == 0) {
        const auto end = std::chrono::steady_clock::now() + limit;
        drain(out[0], err[0], result, end);
        int status = 0;
        // Closed pipes do not prove that the program has ended, so its exit is polled every 10 ms
        // for the rest of the time.
        pid_t ended = waitpid(child, &status, WNOHANG);
        while (ended == 0 && std::chrono::steady_clock::now() < end) {
            usleep(10000);
            ended = waitpid(child, &status, WNOHANG);
        }
        if (ended == 0) {
            kill(child, SIGKILL);
            // Reaps the killed program so that no zombie stays; its status is dropped and the exit
            // code remains -1, as it does after death by a signal.
            waitpid(child, &status, 0);
        } else if (WIFEXITED(status)) {
            result.exitCode = WEXITSTATUS(status);
        }
    }
    close(out[0]);
    close(err[0]);
    return result;
}

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> texts;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        // Compares the part before the equals sign: `PATH=/bin` is left out if `extra` has `PATH`,
        // so that no variable appears twice with different values.
        if (extra.count(text.substr(0, text.find('='))) == 0) {
            texts.push_back(text);
        }
    }
    for (const auto& [name, value] : extra) {
        texts.push_back(name + "=" + value);
    }
    return texts;
}
