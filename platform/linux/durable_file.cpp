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

// Flushes everything written to the file system that holds `path`.
bool syncFileSystemOf(const std::string& path) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const bool flushed = syncfs(descriptor) == 0;
    close(descriptor);
    return flushed;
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

std::vector<bool> flushClosedFiles(const std::vector<std::wstring>& paths) {
    std::vector<bool> flushed(paths.size(), false);
    // Every file was closed before the first flush, so one flush of its file system
    // covers it; a folder of the game may be another file system mounted there.
    std::map<dev_t, bool> fileSystems;
    for (std::size_t index = 0; index < paths.size(); ++index) {
        const std::string native = nativePath(paths[index]);
        struct stat about {};
        if (lstat(native.c_str(), &about) != 0 || !S_ISREG(about.st_mode)) {
            continue;
        }
        auto found = fileSystems.find(about.st_dev);
        if (found == fileSystems.end()) {
            found = fileSystems.emplace(about.st_dev, syncFileSystemOf(native)).first;
        }
        flushed[index] = found->second;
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
