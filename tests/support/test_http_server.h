// A real HTTP/1.1 server on 127.0.0.1 for tests and benchmarks. It serves the files
// of one directory and, for chosen request paths, misbehaves on purpose: error
// statuses with a body and headers, redirects, silence, a hang-up, a body cut short or
// dripped slowly, for every request or only the first few. Files
// are served whole or, for a "Range: bytes=N-" or "Range: bytes=N-M" request, those
// bytes; range answers can be spoiled on purpose too. It closes
// every connection after one response, so each download is a new connection, unless
// told to keep connections to files open. It records every request path exactly as
// the client sent it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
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
        HangUp,        // reads the request and closes the connection without an answer
    };

    Kind kind = Kind::Respond;
    int status = 200;
    std::string body;
    std::string location;
    std::size_t cutAfter = 0;
    std::size_t chunk = 1;
    std::chrono::milliseconds interval{0};
    // Further header lines of the answer, each ending in CRLF ("Retry-After: 1\r\n").
    std::string headers;
    // When not 0, only this many requests are answered so; later ones get the file.
    std::size_t times = 0;

    static HttpBehaviour respond(int status, std::string body);
    static HttpBehaviour redirect(std::string location);
    static HttpBehaviour silent();
    static HttpBehaviour stallMidBody(std::string body, std::size_t cutAfter);
    static HttpBehaviour closeMidBody(std::string body, std::size_t cutAfter);
    static HttpBehaviour drip(std::string body, std::size_t chunk,
                              std::chrono::milliseconds interval);
    static HttpBehaviour held(std::string body, std::size_t cutAfter);
    static HttpBehaviour endless(std::string body);
    static HttpBehaviour hangUp();
};

// How the server spoils its answers to range requests for files.
enum class RangeFault {
    None,
    Corrupt,         // the first byte of the range is changed
    Multipart,       // the answer says it holds several parts
    NotSatisfiable,  // 416 for every range
    Short,           // the answer lacks the last byte of the range and says so
    Held,            // half the range is sent, the rest once the test releases the path
    CutOnce,         // the first range answer ends halfway with the connection; later
                     // ones are whole
};

// The bytes a range request asks for: from `first` to `last` (included) or the end.
struct AskedRange {
    std::size_t first = 0;
    std::optional<std::size_t> last{};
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
    // Answers the next `count` requests for `path` with `behaviour`, then serves the file.
    void onFirst(const std::string& path, std::size_t count, HttpBehaviour behaviour);
    // Serves `path` as a file again.
    void forget(const std::string& path);
    // Lets held answers for `path` go on, now and from then on.
    void release(const std::string& path);

    // The request targets received so far, raw as sent (a whole address when the
    // server stood as a proxy), in order of arrival.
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
    // From now on, spoils every answer to a range request for a file as `fault` says.
    void spoilRanges(RangeFault fault) {
        rangeCut.store(false);
        rangeFault.store(fault);
    }
    // The body bytes sent of served files so far (not of behaviours).
    std::size_t fileBytesSent() const { return bodyBytes.load(); }

private:
    struct Connection {
        SocketHandle socket = NO_SOCKET;
        std::atomic<bool> done{false};
        std::thread thread;
    };

    void acceptLoop();
    void serve(Connection& connection);
    // False when the connection cannot go on.
    // Where the bytes of a served file start and end (excluded), and its size.
    struct ServedSpan {
        std::size_t start = 0;
        std::size_t end = 0;
        std::size_t size = 0;
    };

    bool serveFile(SocketHandle socket, const std::string& rawPath,
                   std::optional<AskedRange> range);
    bool sendFileBytes(SocketHandle socket, std::ifstream& in, ServedSpan span, bool partial,
                       RangeFault fault, const std::string& rawPath);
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
    std::atomic<RangeFault> rangeFault{RangeFault::None};
    std::atomic<bool> rangeCut{false};  // whether a CutOnce answer was cut
    std::atomic<std::size_t> bodyBytes{0};
    std::thread acceptThread;

    mutable std::mutex mutex;  // guards everything below
    std::map<std::string, HttpBehaviour> behaviours;
    std::vector<std::string> received;
    std::vector<std::pair<std::string, std::size_t>> receivedRanges;
    std::size_t accepted = 0;
    std::set<std::string> released;
    std::list<Connection> connections;
};
