// An exclusive lock held on a file for as long as its owner lives, shared with other
// processes: one update run at a time may work on a game directory. The system drops
// the lock when the process ends, however it ends, so a killed run never leaves a
// directory locked. The lock file goes when its holder lets it go; a file a killed
// holder left is simply taken over by the next one.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// How taking the lock went.
enum class LockState {
    Held,         // this process holds it
    Busy,         // another process holds it
    Unavailable,  // the lock file could not be made (a read-only folder) or locked
                  // (a file system without locks, as some network shares)
};

class FileLock {
public:
    // Tries once to take the lock on the file at `path`, made when missing; never
    // waits. A link at the name is not followed: where the system tells a link apart,
    // the link is removed and the lock file made in its place.
    explicit FileLock(const std::wstring& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    LockState state() const { return lockState; }
    // Removes the lock file and lets the lock go before the owner ends, for a process
    // that hands the directory to the one it starts.
    void release();

private:
    std::wstring path;
    std::intptr_t handle = -1;
    LockState lockState = LockState::Unavailable;
};

}  // namespace platform
