// Linux implementation of the single-instance rule. The marker is a socket bound to a
// name in the abstract namespace: the kernel frees the name however the process ends,
// and binding is the atomic test. Activation requests reach the window's listener
// over a second name; only processes of the same user are answered.
#include "platform/instance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/linux/activation.h"
#include "platform/system.h"

namespace platform {

namespace {

constexpr char ACTIVATION_REPLY = 'A';
constexpr int ACTIVATION_WAIT_SECONDS = 5;

struct AbstractAddress {
    sockaddr_un address{};
    socklen_t length = 0;
};

// The display this process's windows go to, without a screen number (":1" and
// ":1.0" are one display); empty when there is none.
std::string displayName() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        display = std::getenv("WAYLAND_DISPLAY");
    }
    std::string name = display != nullptr ? display : "";
    const std::size_t colon = name.rfind(':');
    if (colon != std::string::npos) {
        name = name.substr(0, name.find('.', colon));
    }
    return name;
}

// The name `name/role/uid/display` in the abstract namespace (after a leading NUL
// byte); empty when it is too long for a socket address.
std::optional<AbstractAddress> abstractAddress(const std::wstring& name, const char* role) {
    const std::string text =
        toUtf8(name) + "/" + role + "/" + std::to_string(getuid()) + "/" + displayName();
    AbstractAddress result;
    result.address.sun_family = AF_UNIX;
    if (text.size() + 1 > sizeof(result.address.sun_path)) {
        return std::nullopt;
    }
    std::memcpy(result.address.sun_path + 1, text.data(), text.size());
    result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + text.size());
    return result;
}

int localSocket() {
    return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

bool peerIsSameUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           credentials.uid == getuid();
}

}  // namespace

InstanceMarker acquireInstanceMarker(const std::wstring& name) {
    std::optional<AbstractAddress> address = abstractAddress(name, "marker");
    int fd = address ? localSocket() : -1;
    if (fd < 0) {
        return InstanceMarker::Acquired;
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address->address), address->length) == 0) {
        // The descriptor stays open until the process ends: it is the marker.
        return InstanceMarker::Acquired;
    }
    const int error = errno;
    close(fd);
    return error == EADDRINUSE ? InstanceMarker::HeldByAnother : InstanceMarker::Acquired;
}

InstanceActivation activateInstanceWindow(const std::wstring& className) {
    std::optional<AbstractAddress> address = abstractAddress(className, "window");
    int fd = address ? localSocket() : -1;
    if (fd < 0) {
        return InstanceActivation::NoWindow;
    }
    timeval wait{ACTIVATION_WAIT_SECONDS, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char reply = 0;
    const bool answered =
        connect(fd, reinterpret_cast<const sockaddr*>(&address->address), address->length) == 0 &&
        peerIsSameUser(fd) && recv(fd, &reply, 1, 0) == 1 && reply == ACTIVATION_REPLY;
    close(fd);
    return answered ? InstanceActivation::Activated : InstanceActivation::NoWindow;
}

ActivationListener::ActivationListener(const std::wstring& className,
                                       std::function<void()> onRequest)
    : onRequest_(std::move(onRequest)) {
    std::optional<AbstractAddress> address = abstractAddress(className, "window");
    socket_ = address ? localSocket() : -1;
    if (socket_ < 0) {
        return;
    }
    if (bind(socket_, reinterpret_cast<const sockaddr*>(&address->address), address->length) != 0 ||
        listen(socket_, 4) != 0) {
        close(socket_);
        socket_ = -1;
        return;
    }
    thread_ = std::thread(&ActivationListener::serve, this);
}

ActivationListener::~ActivationListener() {
    if (socket_ < 0) {
        return;
    }
    // Shutting the listening socket down makes the waiting accept return.
    shutdown(socket_, SHUT_RDWR);
    thread_.join();
    close(socket_);
}

void ActivationListener::serve() {
    while (true) {
        int client = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;
        }
        if (peerIsSameUser(client)) {
            onRequest_();
            send(client, &ACTIVATION_REPLY, 1, MSG_NOSIGNAL);
        }
        close(client);
    }
}

}  // namespace platform
