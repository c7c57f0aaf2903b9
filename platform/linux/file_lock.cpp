// Linux implementation of the exclusive file lock: flock on an open descriptor.
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system.h"

namespace platform {

namespace {

// A holder removes the lock file as it lets go, so a file opened just before that may
// be locked after it, while a new file already holds the name: the lock counts only
// on the file the name still leads to. A few attempts cover such a hand-over.
constexpr int LOCK_ATTEMPTS = 3;

bool stillNamed(int descriptor, const std::string& native) {
    struct stat opened {};
    struct stat named {};
    return fstat(descriptor, &opened) == 0 && lstat(native.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

FileLock::FileLock(const std::wstring& lockPath) : path(lockPath) {
    const std::string native = nativePath(path);
    for (int attempt = 0; attempt < LOCK_ATTEMPTS; ++attempt) {
        const int descriptor =
            open(native.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        // A link at the lock's name is never a holder's file: it goes (the link itself,
        // not what it leads to), and the lock file is made anew.
        if (descriptor < 0 && errno == ELOOP && unlink(native.c_str()) == 0) {
            continue;
        }
        if (descriptor < 0) {
            return;
        }
        if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            lockState = errno == EWOULDBLOCK ? LockState::Busy : LockState::Unavailable;
            // A file that cannot be locked keeps nobody out; it does not stay behind.
            if (lockState == LockState::Unavailable) {
                unlink(native.c_str());
            }
            close(descriptor);
            return;
        }
        if (stillNamed(descriptor, native)) {
            handle = descriptor;
            lockState = LockState::Held;
            return;
        }
        close(descriptor);
    }
    lockState = LockState::Busy;
}

FileLock::~FileLock() {
    release();
}

void FileLock::release() {
    if (handle >= 0) {
        unlink(nativePath(path).c_str());
        close(static_cast<int>(handle));
        handle = -1;
    }
}

}  // namespace platform
