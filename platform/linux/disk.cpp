// Linux implementation of the file-system services of an update.
#include "platform/disk.h"

#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/system.h"

namespace platform {

// A rename within one file system replaces its target atomically.
bool replaceFile(const std::wstring& from, const std::wstring& to) {
    return std::rename(nativePath(from).c_str(), nativePath(to).c_str()) == 0;
}

bool linkFile(const std::wstring& from, const std::wstring& to) {
    return link(nativePath(from).c_str(), nativePath(to).c_str()) == 0;
}

bool seekFile(std::FILE* file, std::int64_t offset) {
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::int64_t fileSize(const std::wstring& path) {
    struct stat info {};
    if (stat(nativePath(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return -1;
    }
    return static_cast<std::int64_t>(info.st_size);
}

std::optional<FileSystemSpace> fileSystemSpace(const std::wstring& directory) {
    const std::string native = nativePath(directory);
    struct stat info {};
    struct statvfs space {};
    if (stat(native.c_str(), &info) != 0 || statvfs(native.c_str(), &space) != 0) {
        return std::nullopt;
    }
    const auto available =
        static_cast<std::int64_t>(space.f_bavail) * static_cast<std::int64_t>(space.f_frsize);
    return FileSystemSpace{static_cast<std::uint64_t>(info.st_dev), available};
}

std::optional<FileStamp> fileStamp(const std::wstring& path) {
    struct stat info {};
    if (stat(nativePath(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    const auto nanoseconds = [](const timespec& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
    };
    return FileStamp{static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim),
                     nanoseconds(info.st_ctim), static_cast<std::uint64_t>(info.st_dev),
                     static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace platform
