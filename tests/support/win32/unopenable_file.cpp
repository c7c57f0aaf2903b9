#include "tests/support/unopenable_file.h"

#include <windows.h>

#include <stdexcept>

UnopenableFile::~UnopenableFile() {
    if (holder_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(holder_));
    }
}

UnopenableFile createUnopenableFile(const std::filesystem::path& path) {
    // While this handle is open, every other open fails with a sharing violation,
    // also for the administrator; the file goes when the handle is closed.
    const HANDLE handle =
        CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot hold a file open at " + path.string());
    }
    return UnopenableFile(reinterpret_cast<std::intptr_t>(handle));
}

UnopenableFile createUnreadableRegularFile(const std::filesystem::path& path) {
    // A file held without sharing is a regular file to everyone who only looks.
    return createUnopenableFile(path);
}

UnopenableFile createUnreadPipe(const std::filesystem::path& path) {
    // Named pipes live outside the file system here; an unopenable entry stands in.
    return createUnopenableFile(path);
}
