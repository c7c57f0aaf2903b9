// Loaded into a program with LD_PRELOAD, records the file-system calls that decide
// whether an update survives a power cut: which paths are opened and how, which are
// flushed to the disk, and which are renamed over which. One line per call goes to
// the file named by TAVRIN_FS_CALL_LOG, in the order the calls returned:
//   open <TAB> flags <TAB> path      (a successful open)
//   flush <TAB> path                 (fsync or fdatasync of an open path)
//   syncfs <TAB> path                (a flush of the file system an open path is on)
//   close <TAB> path                 (a stream closed: its writes are all made)
//   rename <TAB> from <TAB> to       (a successful rename)
// When TAVRIN_FS_REFUSED_REMOVAL names a suffix, removing a file whose name ends with it
// fails as it does where another program holds the file, so tests can see what a
// run does with a file it cannot remove. When TAVRIN_FS_REFUSED_LOCK is set, every
// flock fails as on a network share without locks.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

std::mutex& lock() {
    static std::mutex mutex;
    return mutex;
}

std::map<int, std::string>& openPaths() {
    static std::map<int, std::string> paths;
    return paths;
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void record(const std::string& line) {
    static const int log = [] {
        const char* path = std::getenv("TAVRIN_FS_CALL_LOG");
        using Open = int (*)(const char*, int, ...);
        static const Open realOpen = next<Open>("open");
        return path == nullptr ? -1
                               : realOpen(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }();
    if (log >= 0) {
        const std::string text = line + "\n";
        [[maybe_unused]] const ssize_t written = write(log, text.data(), text.size());
    }
}

int opened(int descriptor, int flags, const char* path) {
    if (descriptor >= 0) {
        std::lock_guard guard(lock());
        openPaths()[descriptor] = path;
        record("open\t" + std::to_string(flags) + "\t" + path);
    }
    return descriptor;
}

std::string pathOf(int descriptor) {
    const auto found = openPaths().find(descriptor);
    return found != openPaths().end() ? found->second : std::string("?");
}

int flushed(const char* kind, int result, int descriptor) {
    if (result == 0) {
        std::lock_guard guard(lock());
        record(std::string(kind) + "\t" + pathOf(descriptor));
    }
    return result;
}

bool removalRefused(const char* path) {
    const char* suffix = std::getenv("TAVRIN_FS_REFUSED_REMOVAL");
    if (suffix == nullptr || *suffix == '\0') {
        return false;
    }
    const std::size_t length = std::strlen(path);
    const std::size_t suffixLength = std::strlen(suffix);
    return length >= suffixLength && std::strcmp(path + length - suffixLength, suffix) == 0;
}

mode_t modeOf(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    using Open = int (*)(const char*, int, ...);
    static const Open real = next<Open>("open");
    return opened(real(path, flags, mode), flags, path);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    using Open = int (*)(const char*, int, ...);
    static const Open real = next<Open>("open64");
    return opened(real(path, flags, mode), flags, path);
}

int close(int descriptor) {
    using Close = int (*)(int);
    static const Close real = next<Close>("close");
    {
        std::lock_guard guard(lock());
        openPaths().erase(descriptor);
    }
    return real(descriptor);
}

int fsync(int descriptor) {
    using Sync = int (*)(int);
    static const Sync real = next<Sync>("fsync");
    return flushed("flush", real(descriptor), descriptor);
}

int fdatasync(int descriptor) {
    using Sync = int (*)(int);
    static const Sync real = next<Sync>("fdatasync");
    return flushed("flush", real(descriptor), descriptor);
}

int syncfs(int descriptor) noexcept {
    using Sync = int (*)(int);
    static const Sync real = next<Sync>("syncfs");
    return flushed("syncfs", real(descriptor), descriptor);
}

// The C library closes a stream's descriptor from within, past this library, so the
// stream's close is what tells that its writes are made.
int fclose(FILE* stream) {
    using Close = int (*)(FILE*);
    static const Close real = next<Close>("fclose");
    const int descriptor = fileno(stream);
    {
        std::lock_guard guard(lock());
        record("close\t" + pathOf(descriptor));
        openPaths().erase(descriptor);
    }
    return real(stream);
}

int flock(int descriptor, int operation) {
    using Flock = int (*)(int, int);
    static const Flock real = next<Flock>("flock");
    if (std::getenv("TAVRIN_FS_REFUSED_LOCK") != nullptr) {
        errno = ENOLCK;
        return -1;
    }
    return real(descriptor, operation);
}

int unlink(const char* path) {
    using Unlink = int (*)(const char*);
    static const Unlink real = next<Unlink>("unlink");
    if (removalRefused(path)) {
        errno = EACCES;
        return -1;
    }
    return real(path);
}

int rename(const char* from, const char* to) {
    using Rename = int (*)(const char*, const char*);
    static const Rename real = next<Rename>("rename");
    const int result = real(from, to);
    if (result == 0) {
        std::lock_guard guard(lock());
        record(std::string("rename\t") + from + "\t" + to);
    }
    return result;
}

}  // extern "C"
