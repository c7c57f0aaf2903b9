/*
 * Runs a program to its end and returns its exit code with what it printed on both streams. One
 * deadline covers the reading of the pipes and the wait for the exit that follows; a program still
 * running then is killed, and the output read so far is kept. A separate function merges extra
 * variables into the current environment as "name=value" texts.
 */
#include "tests/support/child_process.h"

#include <windows.h>

#include <stdexcept>
#include <thread>

#include "platform/system.h"
#include "tests/support/win32/process_support.h"

namespace {

using test_support::PipeState;

// Windows programs end their printed lines with "\r\n".
std::string withUnixLineEnds(const std::string& text) {
    // Only a "\r" directly before "\n" is dropped: "a\r\nb\rc" becomes "a\nb\rc".
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            result.push_back(text[i]);
        }
    }
    return result;
}

// Reads both pipes until they end or the deadline passes.
void drain(HANDLE out, HANDLE err, ChildResult& result, std::chrono::steady_clock::time_point end) {
    // The pipes are read in turn because a child blocked on a full error pipe would never finish
    // its output, and the other way round.
    bool outOpen = true;
    bool errOpen = true;
    while ((outOpen || errOpen) && std::chrono::steady_clock::now() < end) {
        const std::size_t before = result.output.size() + result.errors.size();
        if (outOpen) {
            outOpen = test_support::drainAvailable(out, result.output) == PipeState::Open;
        }
        if (errOpen) {
            errOpen = test_support::drainAvailable(err, result.errors) == PipeState::Open;
        }
        // Sleeps only when neither pipe gave anything, so a busy child is read without pauses.
        if (result.output.size() + result.errors.size() == before) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

}  // namespace

ChildResult runChild(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment,
                     const std::filesystem::path& directory, std::chrono::seconds limit) {
    test_support::Pipe out;
    test_support::Pipe err;
    if (!test_support::createInheritedPipe(out) || !test_support::createInheritedPipe(err)) {
        throw std::runtime_error("pipe failed");
    }
    const HANDLE input = test_support::openInheritedNullDevice();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = out.write;
    startup.hStdError = err.write;
    std::wstring line = test_support::commandLineOf(program, arguments);
    std::wstring block = test_support::environmentBlock(environment);
    // An empty directory is passed as null below, which starts the child in the test's own current
    // directory.
    const std::wstring workingDirectory = directory.wstring();
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(
        program.wstring().c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
        block.data(), workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup,
        &process);
    // The parent's write ends must go before the reading starts, or the pipes would stay open
    // after the child exits and `drain` would run to the deadline.
    CloseHandle(out.write);
    CloseHandle(err.write);
    CloseHandle(input);
    ChildResult result;
    if (started) {
        CloseHandle(process.hThread);
        const auto end = std::chrono::steady_clock::now() + limit;
        drain(out.read, err.read, result, end);
        // A child may close its streams and go on running, so it gets the rest of the limit: if 3
        // of 10 seconds went into reading, 7000 ms are left. Past the deadline the value is
        // negative and is raised to 0 below; cast as it is, -5 would become a wait of 4294967291
        // ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        DWORD code = 0;
        if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(std::max<long long>(
                                                      left.count(), 0))) != WAIT_OBJECT_0) {
            // A killed child leaves `exitCode` as a new ChildResult has it; the 1 given here is
            // not reported.
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, INFINITE);
        } else if (GetExitCodeProcess(process.hProcess, &code)) {
            result.exitCode = static_cast<int>(code);
        }
        CloseHandle(process.hProcess);
    }
    CloseHandle(out.read);
    CloseHandle(err.read);
    result.output = withUnixLineEnds(result.output);
    result.errors = withUnixLineEnds(result.errors);
    return result;
}

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& extra) {
    // Names of variables are compared without regard to case, as the system does.
    auto replaced = [&](const std::wstring& entry) {
        // The search starts at index 1 because Windows keeps entries whose name begins with "=":
        // "=C:=C:\dir" has the name "=C:".
        const std::wstring name = entry.substr(0, entry.find(L'=', 1));
        for (const auto& [extraName, value] : extra) {
            if (CompareStringOrdinal(name.c_str(), -1, platform::fromUtf8(extraName).c_str(), -1,
                                     TRUE) == CSTR_EQUAL) {
                return true;
            }
        }
        return false;
    };
    std::vector<std::string> texts;
    wchar_t* strings = GetEnvironmentStringsW();
    // The block is a row of zero-terminated strings closed by an empty one, so each step skips the
    // text and its terminator.
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
        if (!replaced(entry)) {
            texts.push_back(platform::toUtf8(entry));
        }
    }
    FreeEnvironmentStringsW(strings);
    // The inherited entries of these names were left out above, so an extra value takes their
    // place instead of standing beside them.
    for (const auto& [name, value] : extra) {
        texts.push_back(name + "=" + value);
    }
    return texts;
}
