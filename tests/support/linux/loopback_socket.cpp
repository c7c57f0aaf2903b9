// Loopback sockets of the test HTTP server on POSIX sockets.
#include "tests/support/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

// Sets `port` only on success; on failure it throws and leaves no socket open. The caller owns the
// returned socket.
SocketHandle listenOnLoopback(std::uint16_t& port) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        throw std::runtime_error("test server: no socket");
    }
    int reuse = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, so test servers running side by side do not
    // collide. getsockname below reads back which one it was, and therefore has to follow bind.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, SOMAXCONN) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(listener);
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    }
    // The address holds the port in network byte order.
    port = ntohs(address.sin_port);
    return listener;
}

SocketHandle acceptConnection(SocketHandle listener) {
    const int connection = accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    return connection < 0 ? NO_SOCKET : connection;
}

// Also true when the peer has closed or the socket failed, because poll reports those too;
// receiveSome then tells the cases apart.
bool waitReadable(SocketHandle socket, std::chrono::milliseconds limit) {
    pollfd waiting{static_cast<int>(socket), POLLIN, 0};
    return poll(&waiting, 1, static_cast<int>(limit.count())) > 0;
}

// Does not block, even when called without waitReadable. `count` is written only together with
// Received::Data.
Received receiveSome(SocketHandle socket, char* buffer, std::size_t size, std::size_t& count) {
    const ssize_t received = recv(static_cast<int>(socket), buffer, size, MSG_DONTWAIT);
    if (received > 0) {
        count = static_cast<std::size_t>(received);
        return Received::Data;
    }
    // No data yet, or a signal came in between: the connection still stands and the caller may try
    // again. A result of 0 means the peer has finished sending and counts as closed, like the
    // remaining errors.
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return Received::Nothing;
    }
    return Received::Closed;
}

// send may take only part of the data, so the loop goes on with the rest: if 600 of 1000 bytes
// went out, 400 remain. False can therefore follow after a part was already sent.
bool sendAll(SocketHandle socket, const char* data, std::size_t size) {
    while (size > 0) {
        // A peer that has gone must not end the test process with SIGPIPE.
        const ssize_t sent = send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// The peer sees the end of the data, while this side can still receive what the peer sends.
void shutdownSending(SocketHandle socket) {
    shutdown(static_cast<int>(socket), SHUT_WR);
}

// Ends both directions but keeps the descriptor, which still needs closeSocket.
void shutdownBoth(SocketHandle socket) {
    shutdown(static_cast<int>(socket), SHUT_RDWR);
}

void closeSocket(SocketHandle socket) {
    close(static_cast<int>(socket));
}
