// Windows implementation of the operating-system services.
#include "platform/system.h"

// windows.h first: the other system headers build on its types.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <cstring>

#include "platform/message_log.h"
#include "platform/win32/win32_text.h"

namespace platform {

namespace {

// Milliseconds between the system's time origin (1601) and 1970.
constexpr std::int64_t UNIX_EPOCH_MS = 11644473600000LL;

// The code page server texts are written in: the override (a code page's name such as
// CP1251 or UTF-8, or its number), else the system's ANSI code page.
unsigned systemCodePage() {
    const char* name = std::getenv("TAVRIN_CODE_PAGE");
    if (name == nullptr || *name == '\0') {
        return CP_ACP;
    }
    if (_stricmp(name, "UTF-8") == 0 || _stricmp(name, "UTF8") == 0) {
        return CP_UTF8;
    }
    const bool prefixed = _strnicmp(name, "CP", 2) == 0;
    const unsigned long number = std::strtoul(prefixed ? name + 2 : name, nullptr, 10);
    return number != 0 && IsValidCodePage(static_cast<UINT>(number)) ? static_cast<unsigned>(number)
                                                                     : CP_ACP;
}

// False in a window station that nobody sees (a service), where a box would wait for
// ever.
bool hasDisplay() {
    USEROBJECTFLAGS flags{};
    HWINSTA station = GetProcessWindowStation();
    if (station == nullptr ||
        !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr)) {
        return true;
    }
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace

std::FILE* openMessageLog() {
    const wchar_t* logPath = _wgetenv(L"TAVRIN_MESSAGE_LOG");
    if (logPath == nullptr || *logPath == L'\0') {
        return nullptr;
    }
    return _wfopen(logPath, L"ab");
}

std::wstring executablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::int64_t wallClockMs() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::int64_t ticks =
        (static_cast<std::int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return ticks / 10000 - UNIX_EPOCH_MS;
}

DirectoryResult createDirectory(const std::wstring& path) {
    if (CreateDirectoryW(win32::systemPath(path).c_str(), nullptr)) {
        return DirectoryResult::Created;
    }
    switch (GetLastError()) {
        case ERROR_ALREADY_EXISTS:
            return DirectoryResult::AlreadyExists;
        case ERROR_ACCESS_DENIED:
            return DirectoryResult::AccessDenied;
        default:
            return DirectoryResult::Failed;
    }
}

FileKind fileKind(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(win32::systemPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return FileKind::Missing;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return FileKind::Directory;
    }
    return (attributes & FILE_ATTRIBUTE_DEVICE) ? FileKind::Other : FileKind::Regular;
}

std::FILE* openFile(const std::wstring& path, const char* mode) {
    return _wfopen(win32::systemPath(path).c_str(), win32::widen(mode, CP_UTF8).c_str());
}

// The C runtime's files share reading and writing only: a name of a file open through
// it cannot be renamed over or removed until it is closed.
std::FILE* openFileSharedForReading(const std::wstring& path) {
    const HANDLE handle = CreateFileW(win32::systemPath(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    const int descriptor =
        _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (descriptor == -1) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, "rb");
    if (file == nullptr) {
        _close(descriptor);
    }
    return file;
}

bool removeFile(const std::wstring& path) {
    return _wremove(win32::systemPath(path).c_str()) == 0;
}

bool removeDirectory(const std::wstring& path) {
    return _wrmdir(win32::systemPath(path).c_str()) == 0;
}

bool renameFile(const std::wstring& from, const std::wstring& to) {
    return _wrename(win32::systemPath(from).c_str(), win32::systemPath(to).c_str()) == 0;
}

bool makeExecutable(const std::wstring&) {
    return true;
}

std::string nativePath(const std::wstring& path) {
    return win32::narrow(win32::systemPath(path), CP_UTF8);
}

std::wstring fromNativePath(const std::string& path) {
    return win32::widen(path, CP_UTF8);
}

std::wstring widenFromCodePage(const std::string& bytes) {
    // Like the system conversion of a C string, the text ends at its first NUL byte.
    return win32::widen(bytes.substr(0, bytes.find('\0')), systemCodePage());
}

std::string toUtf8(const std::wstring& text) {
    return win32::narrow(text, CP_UTF8);
}

std::wstring fromUtf8(const std::string& text) {
    return win32::widen(text, CP_UTF8);
}

std::vector<std::string> loadedModules() {
    std::vector<std::string> modules;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    if (snapshot == INVALID_HANDLE_VALUE) {
        return modules;
    }
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32FirstW(snapshot, &entry); more;
         more = Module32NextW(snapshot, &entry)) {
        modules.push_back(toUtf8(entry.szExePath));
    }
    CloseHandle(snapshot);
    return modules;
}

bool isTerminal(int stream) {
    return _isatty(stream) != 0;
}

void showMessageBox(const std::wstring& text, const std::wstring& caption, MessageBoxIcon icon) {
    appendToMessageLog(text, caption);
    if (!hasDisplay()) {
        return;
    }
    const UINT flags = MB_OK | (icon == MessageBoxIcon::Error ? MB_ICONERROR : 0);
    MessageBoxW(nullptr, text.c_str(), caption.c_str(), flags);
}

}  // namespace platform
