// A real HTTP/1.1 server on 127.0.0.1 for tests and benchmarks. It serves the files
// of one directory and, for chosen request paths, misbehaves on purpose: error
// statuses with a body, redirects, silence, a body cut short or dripped slowly. Files
// are served whole or, for a "Range: bytes=N-" request, from byte N on. It closes
// every connection after one response, so each download is a new connection, unless
// told to keep connections to files open. It records every request path exactly as
// the client sent it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/loopback_socket.h"

// What the server does for one request path.
struct HttpBehaviour {
    enum class Kind {
        Respond,       // answers `status` with `body`, `location` as a Location header
        Silent,        // reads the request and never answers
        StallMidBody,  // sends the headers and `cutAfter` body bytes, then nothing more
        CloseMidBody,  // sends the headers and `cutAfter` body bytes, then closes
        Drip,          // sends the body `chunk` bytes at a time, `interval` apart
        Held,          // sends the headers and `cutAfter` body bytes, the rest once the
                       // test releases the path
        Endless,       // sends `body` again and again, with no length, until the client
                       // goes away
    };

    Kind kind = Kind::Respond;
    int status = 200;
    std::string body;
    std::string location;
    std::size_t cutAfter = 0;
    std::size_t chunk = 1;
    std::chrono::milliseconds interval{0};

    static HttpBehaviour respond(int status, std::string body);
    static HttpBehaviour redirect(std::string location);
    static HttpBehaviour silent();
    static HttpBehaviour stallMidBody(std::string body, std::size_t cutAfter);
    static HttpBehaviour closeMidBody(std::string body, std::size_t cutAfter);
    static HttpBehaviour drip(std::string body, std::size_t chunk,
                              std::chrono::milliseconds interval);
    static HttpBehaviour held(std::string body, std::size_t cutAfter);
    static HttpBehaviour endless(std::string body);
};

class TestHttpServer {
public:
    // Starts listening on a free port and serving `root` at once.
    explicit TestHttpServer(std::filesystem::path root);
    // Stops serving, cuts open connections and joins every thread.
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    std::uint16_t port() const { return listenPort; }
    // "127.0.0.1:PORT": a server address as the launcher takes it, without a scheme.
    std::string address() const;
    // The address followed by `path`, which starts with "/".
    std::string url(const std::string& path) const;

    // Answers requests whose raw path equals `path` with `behaviour` instead of a file.
    void on(const std::string& path, HttpBehaviour behaviour);
    // Serves `path` as a file again.
    void forget(const std::string& path);
    // Lets held answers for `path` go on, now and from then on.
    void release(const std::string& path);

    // The request paths received so far, raw as sent, in order of arrival.
    std::vector<std::string> requests() const;
    // The requests that asked for a range: path and first byte, in order of arrival.
    std::vector<std::pair<std::string, std::size_t>> rangeRequests() const;
    // How many connections were accepted so far.
    std::size_t connectionsAccepted() const;

    // From now on, answers a range request for a file with the whole file, as a
    // server without ranges does.
    void ignoreRanges() { ranges.store(false); }
    // From now on, keeps a connection open after answering it with a file (or a 404
    // for a missing one), for the client's next request.
    void keepConnectionsAlive() { keepAlive.store(true); }

private:
    struct Connection {
        SocketHandle socket = NO_SOCKET;
        std::atomic<bool> done{false};
        std::thread thread;
    };

    void acceptLoop();
    void serve(Connection& connection);
    // False when the connection cannot go on.
    bool serveFile(SocketHandle socket, const std::string& rawPath,
                   std::optional<std::size_t> range);
    void serveBehaviour(SocketHandle socket, const std::string& rawPath,
                        const HttpBehaviour& behaviour);
    bool isReleased(const std::string& rawPath) const;
    bool waitUntilClosedOrStopped(SocketHandle socket, std::chrono::milliseconds limit);
    void reapFinished();

    std::filesystem::path root;
    SocketHandle listenSocket = NO_SOCKET;
    std::uint16_t listenPort = 0;
    std::atomic<bool> stopping{false};
    std::atomic<bool> ranges{true};
    std::atomic<bool> keepAlive{false};
    std::thread acceptThread;

    mutable std::mutex mutex;  // guards everything below
    std::map<std::string, HttpBehaviour> behaviours;
    std::vector<std::string> received;
    std::vector<std::pair<std::string, std::size_t>> receivedRanges;
    std::size_t accepted = 0;
    std::set<std::string> released;
    std::list<Connection> connections;
};
