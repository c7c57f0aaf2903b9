// Linux implementation of durable and link-safe files.
#include "platform/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

std::FILE* createFreshFile(const std::wstring& path) {
    const std::string native = nativePath(path);
    // Unlinking removes a link itself; the exclusive creation below then refuses
    // anything planted at the name in between. What cannot be unlinked (a folder)
    // is not written either, and the reason is kept.
    if (unlink(native.c_str()) != 0 && errno != ENOENT) {
        return nullptr;
    }
    const int descriptor =
        open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    return streamOf(descriptor, "wb");
}

std::FILE* openForAppending(const std::wstring& path) {
    const int descriptor =
        open(nativePath(path).c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    return streamOf(descriptor, "ab");
}

bool flushToStorage(std::FILE* file) {
    return std::fflush(file) == 0 && fdatasync(fileno(file)) == 0;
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
