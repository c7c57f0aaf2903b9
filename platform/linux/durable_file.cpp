// Linux implementation of durable and link-safe files.
#include "platform/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "platform/system.h"

namespace platform {

namespace {

std::FILE* streamOf(int descriptor, const char* mode) {
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* file = fdopen(descriptor, mode);
    if (file == nullptr) {
        close(descriptor);
    }
    return file;
}

// True when no write-back of the file's data failed since it was opened, nor, unseen
// by anyone, before. It waits for write-back under way but asks the disk for nothing,
// so after a flush of the file system it costs next to nothing.
bool wroteBack(int descriptor) {
    constexpr unsigned int WAIT_AND_WRITE =
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    return sync_file_range(descriptor, 0, 0, WAIT_AND_WRITE) == 0;
}

}  // namespace

std::FILE* createFreshFile(const std::wstring& path) {
    const std::string native = nativePath(path);
    constexpr int FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    // The exclusive creation refuses anything at the name, a link too. Whatever is
    // there is unlinked (a link itself, never what it points to) and the name created
    // exclusively again, which refuses anything planted in between. What cannot be
    // unlinked (a folder) is not written either, and the reason is kept.
    int descriptor = open(native.c_str(), FLAGS, 0644);
    if (descriptor < 0 && errno == EEXIST) {
        if (unlink(native.c_str()) != 0 && errno != ENOENT) {
            return nullptr;
        }
        descriptor = open(native.c_str(), FLAGS, 0644);
    }
    return streamOf(descriptor, "wb");
}

std::FILE* openForAppending(const std::wstring& path) {
    // Opened without blocking, so a pipe planted at the name cannot hold the caller
    // until a reader comes; anything but a regular file is then refused.
    const int descriptor =
        open(nativePath(path).c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return nullptr;
    }
    struct stat about {};
    if (fstat(descriptor, &about) != 0 || !S_ISREG(about.st_mode) ||
        fcntl(descriptor, F_SETFL, O_APPEND) != 0) {
        close(descriptor);
        errno = EACCES;
        return nullptr;
    }
    return streamOf(descriptor, "ab");
}

bool flushToStorage(std::FILE* file) {
    return std::fflush(file) == 0 && fdatasync(fileno(file)) == 0;
}

// Every file was closed before the first flush, so one flush of its file system covers
// it; a folder of the game may be another file system mounted there. The file system
// reports a failed write-back to whichever flush asks first, maybe another batch's, so
// each file, opened before the flush, is then asked for its own.
std::vector<bool> flushClosedFiles(const std::vector<std::wstring>& paths) {
    std::vector<bool> flushed(paths.size(), false);
    std::vector<int> descriptors(paths.size(), -1);
    std::map<dev_t, int> fileSystems;  // a descriptor of a file on each
    std::vector<dev_t> devices(paths.size(), 0);
    for (std::size_t index = 0; index < paths.size(); ++index) {
        const int descriptor =
            open(nativePath(paths[index]).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat about {};
        if (descriptor < 0 || fstat(descriptor, &about) != 0 || !S_ISREG(about.st_mode)) {
            if (descriptor >= 0) {
                close(descriptor);
            }
            continue;
        }
        descriptors[index] = descriptor;
        devices[index] = about.st_dev;
        fileSystems.emplace(about.st_dev, descriptor);
    }
    std::map<dev_t, bool> synced;
    for (const auto& [device, descriptor] : fileSystems) {
        synced[device] = syncfs(descriptor) == 0;
    }
    for (std::size_t index = 0; index < paths.size(); ++index) {
        if (descriptors[index] < 0) {
            continue;
        }
        flushed[index] = synced[devices[index]] && wroteBack(descriptors[index]);
        close(descriptors[index]);
    }
    return flushed;
}

bool flushFolder(const std::wstring& path) {
    const int descriptor = open(nativePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const bool flushed = fsync(descriptor) == 0;
    close(descriptor);
    return flushed;
}

}  // namespace platform
