/*
 * Runs a program beside the test on Windows and hands out its standard output line by line from a
 * pipe. Handles are kept as integers, with -1 for none. `waitForExit()` on success and `stop()`
 * both close the process handle and set it to -1, so the exit code can be fetched once and later
 * calls find nothing to do. The output pipe outlives the process: lines can still be read until
 * the destructor closes it.
 */
#include "tests/support/background_process.h"

#include <windows.h>

#include <thread>

#include "tests/support/win32/process_support.h"

namespace {

HANDLE handleOf(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

std::intptr_t valueOf(HANDLE handle) {
    return reinterpret_cast<std::intptr_t>(handle);
}

// The test's own error stream, for the program to report to as well.
HANDLE inheritedErrorStream() {
    // Stays null when the duplication fails, which the constructor checks before closing it. TRUE
    // makes the copy inheritable.
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(), &copy,
                    0, TRUE, DUPLICATE_SAME_ACCESS);
    return copy;
}

}  // namespace

BackgroundProcess::BackgroundProcess(const std::filesystem::path& program,
                                     const std::vector<std::string>& arguments,
                                     const std::map<std::string, std::string>& environment) {
    test_support::Pipe out;
    if (!test_support::createInheritedPipe(out)) {
        return;
    }
    const HANDLE input = test_support::openInheritedNullDevice();
    const HANDLE errors = inheritedErrorStream();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = out.write;
    startup.hStdError = errors;
    // Kept in a variable that is not const because CreateProcessW may write into the command line
    // it is given.
    std::wstring line = test_support::commandLineOf(program, arguments);
    std::wstring block = test_support::environmentBlock(environment);
    PROCESS_INFORMATION process{};
    // Suspended until it belongs to the job, so nothing it starts escapes the job.
    const BOOL started = CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr,
                                        TRUE, CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED,
                                        block.data(), nullptr, &startup, &process);
    // The child has its own copy of the write end. Were this one left open, the pipe would not end
    // when the child exits, and `readLine()` would wait out its whole limit.
    CloseHandle(out.write);
    CloseHandle(input);
    if (errors != nullptr) {
        CloseHandle(errors);
    }
    // Stored before the check for a failed start, so the destructor closes the read end in that
    // case too.
    output_ = valueOf(out.read);
    if (!started) {
        return;
    }
    test_support::endWithTestProcess(process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    process_ = valueOf(process.hProcess);
}

BackgroundProcess::~BackgroundProcess() {
    stop();
    if (output_ != -1) {
        CloseHandle(handleOf(output_));
    }
}

std::optional<std::string> BackgroundProcess::readLine(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        // Lines already buffered are served before the pipe is read. With "one\r\ntwo" buffered,
        // the call returns "one" and keeps "two" for later.
        std::size_t newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        // The end of the pipe counts only when this read added nothing, since the last bytes may
        // still hold complete lines. Text after the final newline is not returned as a line.
        const std::size_t before = buffered_.size();
        if (test_support::drainAvailable(handleOf(output_), buffered_) ==
                test_support::PipeState::Ended &&
            buffered_.size() == before) {
            return std::nullopt;
        }
        // The clock is looked at only when nothing arrived, so output already waiting is searched
        // even with a limit of zero.
        if (buffered_.size() == before) {
            if (std::chrono::steady_clock::now() >= end) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

// A console's Ctrl+C reaches every program of the console, the test's own too.
bool BackgroundProcess::interrupt() {
    return false;
}

// A console program is asked to end only through its console, as with Ctrl+C.
bool BackgroundProcess::terminate() {
    return false;
}

std::optional<int> BackgroundProcess::waitForExit(std::chrono::milliseconds limit) {
    // On a timeout the handle stays open, so a later call or `stop()` can still use it.
    if (process_ == -1 || WaitForSingleObject(handleOf(process_),
                                              static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(handleOf(process_), &code);
    CloseHandle(handleOf(process_));
    process_ = -1;
    return static_cast<int>(code);
}

void BackgroundProcess::stop() {
    if (process_ == -1) {
        return;
    }
    TerminateProcess(handleOf(process_), 1);
    // TerminateProcess only begins the ending; the wait ensures the process is gone before the
    // caller goes on.
    WaitForSingleObject(handleOf(process_), INFINITE);
    CloseHandle(handleOf(process_));
    process_ = -1;
}
