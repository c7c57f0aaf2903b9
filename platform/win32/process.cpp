// Windows implementation of starting programs: CreateProcessA for programs started
// with a command line of their own, the shell for files, links and the elevated
// restart, LoadLibraryW for libraries, the process token for the elevation query.
#include "platform/process.h"

// windows.h first: the other system headers build on its types.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <vector>

#include "platform/system.h"
#include "platform/win32/win32_text.h"

namespace platform {

namespace {

// ERROR_ELEVATION_REQUIRED, which the toolchain's headers do not name.
constexpr DWORD ELEVATION_REQUIRED = 740;

// The shell may hand a request to components that need COM on the calling thread.
// Each thread starts it once; a thread that already has COM keeps its own mode.
void ensureComOnThisThread() {
    thread_local bool started = false;
    if (!started) {
        CoInitialize(nullptr);
        started = true;
    }
}

// Empty texts are passed to the shell as no text at all.
const wchar_t* textOrNull(const std::wstring& text) {
    return text.empty() ? nullptr : text.c_str();
}

// ShellExecuteExW with no window and no flags: the default action when `verb` is
// null, else that verb.
bool shellExecuteEx(const wchar_t* verb, const std::wstring& file, const std::wstring& parameters) {
    ensureComOnThisThread();
    SHELLEXECUTEINFOW request{};
    request.cbSize = sizeof request;
    request.fMask = SEE_MASK_DEFAULT;
    request.hwnd = nullptr;
    request.lpVerb = verb;
    request.lpFile = file.c_str();
    request.lpParameters = textOrNull(parameters);
    request.lpDirectory = nullptr;
    request.nShow = SW_SHOWDEFAULT;
    return ShellExecuteExW(&request) != FALSE;
}

StartFailure failureOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
            return StartFailure::FileNotFound;
        case ELEVATION_REQUIRED:
            return StartFailure::ElevationRequired;
        default:
            return StartFailure::Other;
    }
}

}  // namespace

bool openWithDefaultAction(const std::wstring& file, const std::wstring& parameters,
                           ShowCommand show) {
    ensureComOnThisThread();
    // Results above 32 mean the shell accepted the request.
    const HINSTANCE result =
        ShellExecuteW(nullptr, nullptr, file.c_str(), textOrNull(parameters), nullptr,
                      show == ShowCommand::Normal ? SW_SHOW : SW_SHOWDEFAULT);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

bool openWebLink(const std::wstring& address) {
    // The "open" verb of a web address is the browser registered for its scheme.
    return shellExecuteEx(L"open", address, L"");
}

StartResult startProgram(const std::wstring& program, const std::string& commandLine,
                         const std::wstring& workingDirectory) {
    const std::string application = win32::narrow(win32::systemPath(program), CP_ACP);
    const std::string directory = win32::narrow(win32::systemPath(workingDirectory), CP_ACP);
    // The system may write into the command line, so it gets a copy of its own.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(application.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &startup, &process)) {
        const DWORD error = GetLastError();
        return {failureOf(error), static_cast<std::uint32_t>(error)};
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
}

bool restartElevated(const std::wstring& parameters) {
    const std::wstring self = executablePath();
    return !self.empty() && shellExecuteEx(L"runas", self, parameters);
}

bool canRestartElevated() {
    return true;
}

bool isElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const BOOL known =
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return known && elevation.TokenIsElevated != 0;
}

std::wstring currentDirectory() {
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) {
        return {};
    }
    std::wstring buffer(needed, L'\0');
    const DWORD length = GetCurrentDirectoryW(needed, buffer.data());
    if (length == 0 || length >= needed) {
        return {};
    }
    buffer.resize(length);
    return buffer;
}

SharedLibrary SharedLibrary::load(const std::wstring& directory, const std::wstring& name) {
    HMODULE module = nullptr;
    if (!directory.empty()) {
        module = LoadLibraryW(win32::systemPath(directory + L"\\" + name).c_str());
    }
    if (module == nullptr) {
        module = LoadLibraryW(name.c_str());
    }
    return SharedLibrary(module);
}

void* SharedLibrary::findExport(const char* name) const {
    if (handle_ == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace platform
