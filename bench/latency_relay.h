// A TCP relay on loopback that makes a local server look far away. Every chunk of
// bytes, in either direction, is handed on a fixed delay after it arrived, so that a
// request and its answer cost one round trip, while the bytes themselves flow as fast
// as the machine moves them. A new connection's first bytes also wait one round trip
// more, as the handshake of a real connection over such a link would take. With a
// rate limit, the answers of all connections also share one link of that rate: bytes
// from the server leave it one after another at that rate, then travel the delay.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <thread>

class LatencyRelay {
public:
    // Listens on a free loopback port and relays each connection to `upstreamPort` on
    // loopback, every chunk `oneWay` after it arrived; the server's bytes limited to
    // `bytesPerSecond` in all, or unlimited with 0. Throws std::runtime_error when the
    // system refuses a socket.
    LatencyRelay(std::uint16_t upstreamPort, std::chrono::milliseconds oneWay,
                 std::uint64_t bytesPerSecond = 0);
    // Stops accepting, cuts every relayed connection and joins every thread.
    ~LatencyRelay();
    LatencyRelay(const LatencyRelay&) = delete;
    LatencyRelay& operator=(const LatencyRelay&) = delete;

    // "127.0.0.1:PORT", the relay's own address.
    std::string address() const;
    // How many client connections were relayed so far.
    std::size_t connectionsRelayed() const { return relayed.load(); }

private:
    using Clock = std::chrono::steady_clock;

    // Bytes waiting to be handed on; empty bytes mark the end of the direction.
    struct Chunk {
        Clock::time_point due;
        std::string bytes;
    };

    // One direction of one connection: a reader thread queues what arrives with its
    // due time, a sender thread hands each chunk on when it is due.
    struct Lane {
        int from = -1;
        int to = -1;
        // Bytes that arrive earlier count as arriving at this moment.
        Clock::time_point notBefore;
        // The server's answers, which share the rate-limited link.
        bool limited = false;
        std::mutex mutex;  // guards the queue
        std::condition_variable queued;
        std::deque<Chunk> queue;
        std::thread reader;
        std::thread sender;
    };

    // A client connection and its connection to the server.
    struct Link {
        int client = -1;
        int upstream = -1;
        Lane toServer;
        Lane toClient;
        std::atomic<int> lanesEnded{0};
    };

    void acceptLoop();
    void startLink(int client, Clock::time_point accepted);
    void readLane(Lane& lane);
    // When a chunk of `bytes` that arrived now is handed on.
    Clock::time_point dueTime(const Lane& lane, std::size_t bytes);
    void sendLane(Link& link, Lane& lane);
    // Joins and closes the links whose both directions have ended.
    void reapEnded();
    static void joinLink(Link& link);

    const std::uint16_t upstreamPort;
    const std::chrono::milliseconds oneWay;
    const std::uint64_t bytesPerSecond;
    std::mutex linkMutex;  // guards linkFreeAt
    // When the rate-limited link has sent every byte given to it so far.
    Clock::time_point linkFreeAt;
    int listener = -1;
    std::uint16_t listenPort = 0;
    std::atomic<std::size_t> relayed{0};
    std::thread acceptThread;
    std::mutex linksMutex;  // guards links
    std::list<Link> links;
};
