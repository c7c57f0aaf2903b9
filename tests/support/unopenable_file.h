// A file-system entry that exists but cannot be opened for reading, by any user
// including the administrator, and without blocking the opener.
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>

// Keeps the entry unopenable. Some systems need a holder for that (on Windows a
// handle that shares nothing with other openers); there the entry becomes an
// ordinary file again, or goes, when the holder is released.
class UnopenableFile {
public:
    UnopenableFile() = default;
    explicit UnopenableFile(std::intptr_t holder) : holder_(holder) {}
    ~UnopenableFile();
    UnopenableFile(UnopenableFile&& other) noexcept : holder_(other.holder_) { other.holder_ = -1; }
    UnopenableFile& operator=(UnopenableFile&& other) noexcept {
        std::swap(holder_, other.holder_);
        return *this;
    }

private:
    std::intptr_t holder_ = -1;
};

// Creates such an entry at `path`; keep the result while the entry must stay
// unopenable. Throws std::runtime_error when the system refuses.
UnopenableFile createUnopenableFile(const std::filesystem::path& path);

// Creates an entry at `path` that a walk of its directory takes for a regular file,
// but whose content cannot be read. Keep the result as above.
UnopenableFile createUnreadableRegularFile(const std::filesystem::path& path);

// Creates a named pipe at `path` that nobody reads, where the system has them in its
// file system (on Windows an unopenable entry as above). Keep the result as above.
UnopenableFile createUnreadPipe(const std::filesystem::path& path);
