/*
 * Forks the program with its standard output tied to a pipe and keeps the read end. readLine cuts
 * lines out of what has arrived, holding the remainder in buffered_ between calls. process_ holds
 * the child only until waitForExit or stop has reaped it; afterwards it is -1 and the signalling
 * methods do nothing.
 */
#include "tests/support/background_process.h"

#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

BackgroundProcess::BackgroundProcess(const std::filesystem::path& program,
                                     const std::vector<std::string>& arguments,
                                     const std::map<std::string, std::string>& environment) {
    int out[2];
    // Close-on-exec keeps both ends out of other programs the test starts; a stray copy of the
    // write end would hold back the end of output.
    if (pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    // The texts and pointer lists are built before the fork, so the child need not allocate
    // memory.
    std::vector<std::string> envTexts = environmentWith(environment);
    std::vector<std::string> argvTexts{program.string()};
    argvTexts.insert(argvTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = pointersOf(argvTexts);
    std::vector<char*> envp = pointersOf(envTexts);
    // The program ends with the test process, also when the test is killed.
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Had the parent died before prctl took effect, no death signal would come; a changed
        // parent id reveals that.
        if (getppid() != parent) {
            _exit(127);
        }
        // The duplicate does not inherit close-on-exec, so standard output survives execve.
        dup2(out[1], 1);
        execve(program.c_str(), argv.data(), envp.data());
        // Reached only when execve fails. started() is still true then, and the failure shows as
        // exit status 127.
        _exit(127);
    }
    if (child > 0) {
        process_ = child;
    }
    // The parent must give up its write end, or reading would never meet the end of output.
    close(out[1]);
    output_ = out[0];
}

BackgroundProcess::~BackgroundProcess() {
    stop();
    if (output_ >= 0) {
        close(static_cast<int>(output_));
    }
}

std::optional<std::string> BackgroundProcess::readLine(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        // The buffer is searched before the clock is checked, so a line already read is returned
        // even with a limit of zero.
        std::size_t newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd fd{static_cast<int>(output_), POLLIN, 0};
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        char buffer[1024];
        ssize_t count = read(static_cast<int>(output_), buffer, sizeof buffer);
        if (count <= 0) {
            return std::nullopt;
        }
        buffered_.append(buffer, static_cast<std::size_t>(count));
    }
}

bool BackgroundProcess::interrupt() {
    // The check matters beyond a missing program: kill with -1 would signal every process this one
    // may signal.
    return process_ != -1 && kill(static_cast<pid_t>(process_), SIGINT) == 0;
}

bool BackgroundProcess::terminate() {
    return process_ != -1 && kill(static_cast<pid_t>(process_), SIGTERM) == 0;
}

std::optional<int> BackgroundProcess::waitForExit(std::chrono::milliseconds limit) {
    if (process_ == -1) {
        return std::nullopt;
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    const auto child = static_cast<pid_t>(process_);
    while (true) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            // Once reaped, the process id may be reused by the system, so it must not be signalled
            // or waited for again.
            process_ = -1;
            // Death by a signal is reported as shells do: SIGKILL, number 9, gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= end) {
            return std::nullopt;
        }
        // With no descriptors, poll is just a sleep of 10 ms between checks.
        poll(nullptr, 0, 10);
    }
}

void BackgroundProcess::stop() {
    if (process_ == -1) {
        return;
    }
    const auto child = static_cast<pid_t>(process_);
    kill(child, SIGKILL);
    int status = 0;
    // SIGKILL cannot be caught or ignored, so this wait needs no limit.
    waitpid(child, &status, 0);
    process_ = -1;
}
