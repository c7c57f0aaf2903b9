// Windows implementation of the exclusive file lock: LockFileEx on an open handle.
#include "platform/file_lock.h"

#include <windows.h>

#include "platform/win32/win32_text.h"

namespace platform {

namespace {

// Why the lock file could not be opened: a file whose last holder is closing it (it is
// deleted on close) refuses new openers for a moment, and counts as held.
LockState openFailure(const std::wstring& native) {
    const DWORD error = GetLastError();
    const bool exists = GetFileAttributesW(native.c_str()) != INVALID_FILE_ATTRIBUTES;
    return error == ERROR_ACCESS_DENIED && exists ? LockState::Busy : LockState::Unavailable;
}

}  // namespace

FileLock::FileLock(const std::wstring& lockPath) : path(lockPath) {
    const std::wstring native = win32::systemPath(path);
    HANDLE file =
        CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        lockState = openFailure(native);
        return;
    }
    OVERLAPPED whole{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                    MAXDWORD, &whole)) {
        const DWORD error = GetLastError();
        lockState = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING
                        ? LockState::Busy
                        : LockState::Unavailable;
        CloseHandle(file);
        return;
    }
    handle = reinterpret_cast<std::intptr_t>(file);
    lockState = LockState::Held;
}

FileLock::~FileLock() {
    release();
}

// The file was opened to be deleted when its last handle closes.
void FileLock::release() {
    if (handle != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(handle));
        handle = -1;
    }
}

}  // namespace platform
