// The relay on POSIX sockets: the benchmarks run on Linux only.
#include "bench/latency_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <vector>

#include "tests/support/loopback_socket.h"

namespace {

// The most one read takes from a socket; a chunk is at most this long.
constexpr std::size_t CHUNK_BYTES = 256 * 1024;

// Small writes go out at once: the relay's own delays are the only ones wanted.
void sendAtOnce(int socket) {
    int on = 1;
    // Turns off Nagle's algorithm, which would hold a small write back while earlier data is
    // unacknowledged.
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A connection to 127.0.0.1:port, or -1.
int connectToLoopback(std::uint16_t port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(socket);
        return -1;
    }
    return socket;
}

bool sendWhole(int socket, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        // One call may take only part of the bytes, so the loop goes on from done. MSG_NOSIGNAL
        // turns a vanished receiver into an error return instead of a SIGPIPE that could end the
        // process.
        const ssize_t sent = send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace

LatencyRelay::LatencyRelay(std::uint16_t upstreamPort, std::chrono::milliseconds oneWay,
                           std::uint64_t bytesPerSecond)
    : upstreamPort(upstreamPort), oneWay(oneWay), bytesPerSecond(bytesPerSecond) {
    listener = static_cast<int>(listenOnLoopback(listenPort));
    acceptThread = std::thread([this] { acceptLoop(); });
}

LatencyRelay::~LatencyRelay() {
    // Shutting the listening socket down wakes the accepting thread.
    shutdown(listener, SHUT_RDWR);
    // Joined before the links are touched, so that no new one can start, and before the close, so
    // that the accepting thread cannot meet a reused descriptor.
    acceptThread.join();
    close(listener);
    std::lock_guard lock(linksMutex);
    // All links are shut down before the first join, so their last delays run side by side instead
    // of adding up.
    for (Link& link : links) {
        shutdown(link.client, SHUT_RDWR);
        shutdown(link.upstream, SHUT_RDWR);
    }
    for (Link& link : links) {
        joinLink(link);
    }
}

std::string LatencyRelay::address() const {
    return "127.0.0.1:" + std::to_string(listenPort);
}

void LatencyRelay::acceptLoop() {
    while (true) {
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0 && (errno == EINTR || errno == ECONNABORTED)) {
            continue;
        }
        // Other errors end the loop, among them the one caused by the destructor's shutdown.
        if (client < 0) {
            return;
        }
        // Ended links keep their threads and sockets until the next connection clears them here,
        // or until the destructor does.
        reapEnded();
        startLink(client, Clock::now());
    }
}

void LatencyRelay::startLink(int client, Clock::time_point accepted) {
    const int upstream = connectToLoopback(upstreamPort);
    if (upstream < 0) {
        close(client);
        return;
    }
    sendAtOnce(client);
    sendAtOnce(upstream);
    relayed.fetch_add(1);
    std::lock_guard lock(linksMutex);
    // The threads keep references to this element, so it must not move while other links come and
    // go.
    Link& link = links.emplace_back();
    link.client = client;
    link.upstream = upstream;
    link.toServer.from = client;
    link.toServer.to = upstream;
    // The client's first request waits for the handshake's round trip.
    link.toServer.notBefore = accepted + 2 * oneWay;
    link.toClient.from = upstream;
    link.toClient.to = client;
    link.toClient.limited = bytesPerSecond != 0;
    // The fields above are set before the threads start, as these read them without a lock.
    for (Lane* lane : {&link.toServer, &link.toClient}) {
        lane->reader = std::thread([this, lane] { readLane(*lane); });
        lane->sender = std::thread([this, &link, lane] { sendLane(link, *lane); });
    }
}

void LatencyRelay::readLane(Lane& lane) {
    std::vector<char> buffer(CHUNK_BYTES);
    while (true) {
        const ssize_t count = recv(lane.from, buffer.data(), buffer.size(), 0);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // The end of the data or an error becomes an empty chunk, the sender's only sign to stop;
        // received data makes a chunk of at least one byte.
        Chunk chunk{dueTime(lane, count > 0 ? static_cast<std::size_t>(count) : 0),
                    count > 0 ? std::string(buffer.data(), static_cast<std::size_t>(count))
                              : std::string()};
        {
            std::lock_guard lock(lane.mutex);
            lane.queue.push_back(std::move(chunk));
        }
        lane.queued.notify_one();
        if (count <= 0) {
            return;
        }
    }
}

LatencyRelay::Clock::time_point LatencyRelay::dueTime(const Lane& lane, std::size_t bytes) {
    // With a 15 ms delay, a first request read 1 ms after accepting counts as arrived at 30 ms and
    // is due at 45 ms.
    const Clock::time_point arrived = std::max(Clock::now(), lane.notBefore);
    if (!lane.limited) {
        return arrived + oneWay;
    }
    std::lock_guard lock(linkMutex);
    const auto sending = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(bytes) / bytesPerSecond));
    // At 1,000,000 bytes per second and 15 ms one way, two chunks of 10,000 bytes arriving
    // together on an idle link take 10 ms each and are due after 25 and 35 ms. The relay has one
    // linkFreeAt, so its connections share the rate, and max keeps idle time from being saved up.
    linkFreeAt = std::max(linkFreeAt, arrived) + sending;
    return linkFreeAt + oneWay;
}

void LatencyRelay::sendLane(Link& link, Lane& lane) {
    bool broken = false;
    while (true) {
        Chunk chunk;
        {
            std::unique_lock lock(lane.mutex);
            lane.queued.wait(lock, [&] { return !lane.queue.empty(); });
            // Taken out under the lock, which is then released, so that the reader can go on
            // queueing during the sleep and the sending.
            chunk = std::move(lane.queue.front());
            lane.queue.pop_front();
        }
        std::this_thread::sleep_until(chunk.due);
        if (chunk.bytes.empty()) {
            break;
        }
        if (!broken && !sendWhole(lane.to, chunk.bytes)) {
            // One side went away: end both directions, so that every thread of the
            // link comes to its end.
            broken = true;
            shutdown(link.client, SHUT_RDWR);
            shutdown(link.upstream, SHUT_RDWR);
        }
    }
    // The end of the data is handed on late too, as the rest.
    shutdown(lane.to, SHUT_WR);
    // The sender's last use of the link: once both lanes have counted, reapEnded may join and
    // erase it.
    link.lanesEnded.fetch_add(1);
}

void LatencyRelay::reapEnded() {
    std::lock_guard lock(linksMutex);
    for (auto link = links.begin(); link != links.end();) {
        if (link->lanesEnded.load() < 2) {
            ++link;
            continue;
        }
        joinLink(*link);
        link = links.erase(link);
    }
}

void LatencyRelay::joinLink(Link& link) {
    for (Lane* lane : {&link.toServer, &link.toClient}) {
        // Threads first, then sockets: a closed descriptor's number could go to a new connection
        // while a thread still used it. This blocks until both lanes have ended.
        lane->reader.join();
        lane->sender.join();
    }
    close(link.client);
    close(link.upstream);
}
