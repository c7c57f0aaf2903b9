// The few socket calls the test HTTP server makes, so that its protocol logic stays
// the same on every system. A socket is the system's handle for it, held in an
// integer wide enough for every system.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

using SocketHandle = std::intptr_t;
constexpr SocketHandle NO_SOCKET = -1;

// A listening socket on 127.0.0.1 at a free port, which `port` receives. Throws
// std::runtime_error when the system refuses. Sockets are never inherited by programs
// the tests start.
SocketHandle listenOnLoopback(std::uint16_t& port);

// The next connection of a listening socket; NO_SOCKET when accepting failed (also
// once the listening socket has been shut down).
SocketHandle acceptConnection(SocketHandle listener);

// True when data or the end of the connection can be read within `limit`.
bool waitReadable(SocketHandle socket, std::chrono::milliseconds limit);

enum class Received { Data, Nothing, Closed };

// Reads what is there without waiting: Data with `count` bytes, Nothing when no data
// is waiting, Closed when the peer closed the connection or it broke.
Received receiveSome(SocketHandle socket, char* buffer, std::size_t size, std::size_t& count);

// Sends all `size` bytes; false when the connection broke.
bool sendAll(SocketHandle socket, const char* data, std::size_t size);

// Ends sending (the peer reads the end of the data), or both directions, which also
// wakes a thread blocked on the socket.
void shutdownSending(SocketHandle socket);
void shutdownBoth(SocketHandle socket);
void closeSocket(SocketHandle socket);
