// Loopback sockets of the test HTTP server on Winsock.
#include "tests/support/loopback_socket.h"

// winsock2.h before windows.h, which would otherwise pull in the old socket API.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <mutex>
#include <stdexcept>

namespace {

// Winsock is started once for the test process and stays started.
void startWinsock() {
    static std::once_flag started;
    std::call_once(started, [] {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

SOCKET native(SocketHandle socket) {
    return static_cast<SOCKET>(socket);
}

SocketHandle handleOf(SOCKET socket) {
    return socket == INVALID_SOCKET ? NO_SOCKET : static_cast<SocketHandle>(socket);
}

// Programs started with inherited handles (the tests' pipes) must not keep the
// server's sockets open.
void keepFromChildren(SOCKET socket) {
    SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}

}  // namespace

SocketHandle listenOnLoopback(std::uint16_t& port) {
    startWinsock();
    const SOCKET listener =
        WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (listener == INVALID_SOCKET) {
        throw std::runtime_error("test server: no socket");
    }
    keepFromChildren(listener);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, SOMAXCONN) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closesocket(listener);
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return handleOf(listener);
}

SocketHandle acceptConnection(SocketHandle listener) {
    const SOCKET connection = accept(native(listener), nullptr, nullptr);
    if (connection != INVALID_SOCKET) {
        keepFromChildren(connection);
        // Sends wait in steps (see sendAll) instead of blocking in the system.
        u_long nonBlocking = 1;
        ioctlsocket(connection, FIONBIO, &nonBlocking);
    }
    return handleOf(connection);
}

bool waitReadable(SocketHandle socket, std::chrono::milliseconds limit) {
    WSAPOLLFD waiting{native(socket), POLLRDNORM, 0};
    return WSAPoll(&waiting, 1, static_cast<INT>(limit.count())) > 0;
}

Received receiveSome(SocketHandle socket, char* buffer, std::size_t size, std::size_t& count) {
    // Only what is already there is read, so the socket never blocks the caller.
    u_long waiting = 0;
    if (ioctlsocket(native(socket), FIONREAD, &waiting) != 0) {
        return Received::Closed;
    }
    if (waiting == 0 && !waitReadable(socket, std::chrono::milliseconds(0))) {
        return Received::Nothing;
    }
    const int received = recv(native(socket), buffer, static_cast<int>(size), 0);
    if (received > 0) {
        count = static_cast<std::size_t>(received);
        return Received::Data;
    }
    return received < 0 && WSAGetLastError() == WSAEWOULDBLOCK ? Received::Nothing
                                                               : Received::Closed;
}

bool sendAll(SocketHandle socket, const char* data, std::size_t size) {
    // A client killed under this system's emulation may leave its end open and
    // unread: a send that cannot go on for this long gives up instead of holding the
    // server, and the test, for ever.
    constexpr int STALLED_SEND_LIMIT_MS = 10000;
    constexpr int STEP_MS = 20;
    int stalledMs = 0;
    while (size > 0) {
        const int sent = send(native(socket), data, static_cast<int>(size), 0);
        if (sent > 0) {
            data += sent;
            size -= static_cast<std::size_t>(sent);
            stalledMs = 0;
            continue;
        }
        if (sent == 0 || WSAGetLastError() != WSAEWOULDBLOCK ||
            stalledMs >= STALLED_SEND_LIMIT_MS) {
            return false;
        }
        WSAPOLLFD waiting{native(socket), POLLWRNORM, 0};
        WSAPoll(&waiting, 1, STEP_MS);
        stalledMs += STEP_MS;
    }
    return true;
}

void shutdownSending(SocketHandle socket) {
    shutdown(native(socket), SD_SEND);
}

void shutdownBoth(SocketHandle socket) {
    shutdown(native(socket), SD_BOTH);
}

void closeSocket(SocketHandle socket) {
    closesocket(native(socket));
}
