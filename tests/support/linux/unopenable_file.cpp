#include "tests/support/unopenable_file.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

UnopenableFile::~UnopenableFile() = default;

UnopenableFile createUnopenableFile(const std::filesystem::path& path) {
    // Opening a socket's file fails for everyone, which a permission bit cannot
    // achieve for the administrator.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    if (name.size() >= sizeof address.sun_path) {
        throw std::runtime_error("socket path too long: " + name);
    }
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    const int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
    if (descriptor < 0) {
        throw std::runtime_error("cannot create a socket");
    }
    const int bound = bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    close(descriptor);
    if (bound != 0) {
        throw std::runtime_error("cannot bind a socket at " + name);
    }
    // The socket's entry stays unopenable without a holder.
    return {};
}

UnopenableFile createUnreadableRegularFile(const std::filesystem::path& path) {
    // The memory of the reading process: a regular file whose reads fail.
    std::filesystem::create_symlink("/proc/self/mem", path);
    return {};
}

UnopenableFile createUnreadPipe(const std::filesystem::path& path) {
    if (mkfifo(path.c_str(), 0644) != 0) {
        throw std::runtime_error("cannot create a pipe at " + path.string());
    }
    return {};
}
