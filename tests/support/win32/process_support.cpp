/*
 * Builds the strings a program is started with on Windows and reads back what it prints. The pipe
 * needs a fixed order: create it, start the program with the write end, close this process's own
 * write handle, then call drainAvailable until it reports Ended. The only state kept between calls
 * is one job object, made on first use and shared by the processes given to endWithTestProcess.
 */
#include "tests/support/win32/process_support.h"

#include <mutex>

#include "platform/system.h"
#include "tests/support/child_process.h"

namespace test_support {

namespace {

// One argument as the C runtime reads it back: inside quotes, backslashes count
// only before a quote, where each is doubled and the quote is escaped.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring result = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // For a\"b the run before the quote is 1, so three backslashes are written and then the
        // quote. Before other characters the run is written unchanged.
        result.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        result.push_back(c);
    }
    result.append(backslashes * 2, L'\\');
    result.push_back(L'"');
    return result;
}

}  // namespace

std::wstring commandLineOf(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments) {
    // The program's name is read up to its closing quote, backslashes and all.
    std::wstring line = L"\"" + program.wstring() + L"\"";
    for (const std::string& argument : arguments) {
        line += L" " + quoted(platform::fromUtf8(argument));
    }
    return line;
}

std::wstring environmentBlock(const std::map<std::string, std::string>& extra) {
    std::wstring block;
    for (const std::string& entry : environmentWith(extra)) {
        block += platform::fromUtf8(entry);
        block.push_back(L'\0');
    }
    // The extra null after the last entry's own marks the end of the block.
    block.push_back(L'\0');
    return block;
}

bool createInheritedPipe(Pipe& pipe) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&pipe.read, &pipe.write, &inherited, 0)) {
        return false;
    }
    SetHandleInformation(pipe.read, HANDLE_FLAG_INHERIT, 0);
    return true;
}

HANDLE openInheritedNullDevice() {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherited, OPEN_EXISTING, 0, nullptr);
}

PipeState drainAvailable(HANDLE pipe, std::string& sink) {
    char buffer[4096];
    while (true) {
        DWORD available = 0;
        // Peeking fails once the pipe is empty and its last write handle is closed; a write handle
        // still open in this process would put that off.
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
            return PipeState::Ended;
        }
        if (available == 0) {
            return PipeState::Open;
        }
        DWORD count = 0;
        // Asking for no more than is already there keeps ReadFile from waiting.
        const DWORD wanted = available < sizeof buffer ? available : sizeof buffer;
        if (!ReadFile(pipe, buffer, wanted, &count, nullptr) || count == 0) {
            return PipeState::Ended;
        }
        sink.append(buffer, count);
    }
}

void endWithTestProcess(HANDLE process) {
    // The job is never closed by hand: the system closes it when this process ends.
    static HANDLE job = [] {
        // The handle is not inheritable, so no started program can keep the job open after the
        // test process ends.
        HANDLE created = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        return created;
    }();
    if (job != nullptr) {
        AssignProcessToJobObject(job, process);
    }
}

}  // namespace test_support
