// Windows implementation of durable and link-safe files.
#include "platform/durable_file.h"

#include <fcntl.h>
#include <io.h>

#include <windows.h>
#include <cerrno>

#include "platform/win32/win32_text.h"

namespace platform {

namespace {

// The C runtime's error number for the system's last error, as its own open would set.
int errorNumberOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
            return ENOSPC;
        default:
            return EINVAL;
    }
}

std::FILE* streamOf(HANDLE handle, int flags, const char* mode) {
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errorNumberOf(GetLastError());
        return nullptr;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, mode);
    if (file == nullptr) {
        _close(descriptor);
    }
    return file;
}

}  // namespace

std::FILE* createFreshFile(const std::wstring& path) {
    const std::wstring native = win32::systemPath(path);
    // Deleting a link removes the link itself; creating a new file then refuses
    // anything planted at the name in between. What cannot be deleted (a folder, a
    // file another program holds) is not written either, and the reason is kept.
    const DWORD attributes = GetFileAttributesW(native.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        errno = EACCES;  // what the C runtime says of a folder opened as a file
        return nullptr;
    }
    if (!DeleteFileW(native.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        errno = errorNumberOf(GetLastError());
        return nullptr;
    }
    HANDLE handle = CreateFileW(native.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    return streamOf(handle, _O_BINARY, "wb");
}

std::FILE* openForAppending(const std::wstring& path) {
    const std::wstring native = win32::systemPath(path);
    const DWORD attributes = GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        errno = attributes == INVALID_FILE_ATTRIBUTES ? ENOENT : EACCES;
        return nullptr;
    }
    HANDLE handle = CreateFileW(native.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return streamOf(handle, _O_BINARY | _O_APPEND, "ab");
}

bool flushToStorage(std::FILE* file) {
    if (std::fflush(file) != 0) {
        return false;
    }
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle);
}

// There is no flush of a whole volume without elevation, so each file is flushed.
std::vector<bool> flushClosedFiles(const std::vector<std::wstring>& paths) {
    std::vector<bool> flushed(paths.size(), false);
    for (std::size_t index = 0; index < paths.size(); ++index) {
        HANDLE handle =
            CreateFileW(win32::systemPath(paths[index]).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            continue;
        }
        flushed[index] = FlushFileBuffers(handle) != 0;
        CloseHandle(handle);
    }
    return flushed;
}

// A rename made with MOVEFILE_WRITE_THROUGH is on the disk when it returns.
bool flushFolder(const std::wstring&) {
    return true;
}

}  // namespace platform
