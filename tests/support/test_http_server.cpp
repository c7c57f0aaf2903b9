/*
 * Serves files below a root directory over HTTP on a loopback port and misbehaves on request, so
 * that tests can provoke faulty downloads. One thread accepts connections and gives each its own
 * thread, which reads request heads and answers from a behaviour registered for the path or else
 * from a file. An answer from a behaviour ends the connection, while file answers may keep it
 * alive. The mutex guards the behaviours, the released paths and the request records, which tests
 * use while the server runs. Waiting loops look at the stop flag in short steps so that the
 * destructor can join the threads.
 */
#include "tests/support/test_http_server.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "tests/support/loopback_socket.h"

namespace {

constexpr std::size_t MAX_REQUEST_HEAD = 64 * 1024;
// Bounds how long a waiting loop takes to notice that the server stops or a path was released.
constexpr std::chrono::milliseconds POLL_STEP{20};

const char* reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 206:
            return "Partial Content";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 416:
            return "Range Not Satisfiable";
        case 403:
            return "Forbidden";
        case 410:
            return "Gone";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            // A placeholder for other codes; clients go by the number.
            return "Status";
    }
}

// No length at all (`UNKNOWN_LENGTH`) means the body lasts until the connection closes.
constexpr std::size_t UNKNOWN_LENGTH = static_cast<std::size_t>(-1);

// `extra` holds further header lines, each ending in CRLF.
std::string responseHead(int status, std::size_t contentLength, const std::string& location,
                         bool keepAlive = false, const std::string& extra = {}) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
    if (contentLength != UNKNOWN_LENGTH) {
        head += "Content-Length: " + std::to_string(contentLength) + "\r\n";
    }
    if (!location.empty()) {
        head += "Location: " + location + "\r\n";
    }
    head += extra;
    // A type given in `extra` takes the place of the default, so the head does not carry two.
    if (extra.find("Content-Type:") == std::string::npos) {
        head += "Content-Type: application/octet-stream\r\n";
    }
    head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    return head;
}

// Reads the decimal number at `at` in `text`, moving `at` past it; none without digits.
std::optional<std::size_t> readNumber(const std::string& text, std::size_t& at) {
    // Stays empty until the first digit, which tells "no number" apart from 0. For "206-" the
    // result is 206 and `at` is left on the dash.
    std::optional<std::size_t> number;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        number = number.value_or(0) * 10 + static_cast<std::size_t>(text[at] - '0');
    }
    return number;
}

// The bytes a "Range: bytes=N-" or "Range: bytes=N-M" header asks for; none without
// such a header.
std::optional<AskedRange> askedRange(const std::string& head) {
    // The leading line break ties the match to the start of a header line, so the same words
    // inside another header's value do not count.
    const std::string name = "\r\nRange: bytes=";
    const std::size_t at = head.find(name);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    std::size_t cursor = at + name.size();
    // "bytes=100-199" gives first 100 and last 199; "bytes=100-" leaves `last` empty, which
    // serveFile() takes as up to the end of the file.
    AskedRange range{readNumber(head, cursor).value_or(0)};
    if (cursor < head.size() && head[cursor] == '-') {
        ++cursor;
        range.last = readNumber(head, cursor);
    }
    return range;
}

bool sendAll(SocketHandle socket, const std::string& data) {
    // The `::` is needed: the overload in this namespace hides the global one with three
    // parameters from an unqualified call.
    return ::sendAll(socket, data.data(), data.size());
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // Marks a character that is no hex digit; decodePath() tests for it before it computes a byte.
    return -1;
}

// The request path without its query, with %XX sequences decoded.
std::string decodePath(const std::string& raw) {
    // The query is cut before decoding, so an encoded %3F stays part of the path.
    std::string path = raw.substr(0, raw.find('?'));
    std::string decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        // "%20" becomes 2 * 16 + 0 = 32, a space. A sequence that is cut short or has other
        // characters is copied as it is. Decoding runs once, so "%2525" gives "%25".
        if (path[i] == '%' && i + 2 < path.size() && hexValue(path[i + 1]) >= 0 &&
            hexValue(path[i + 2]) >= 0) {
            decoded.push_back(
                static_cast<char>(hexValue(path[i + 1]) * 16 + hexValue(path[i + 2])));
            i += 2;
        } else {
            decoded.push_back(path[i]);
        }
    }
    return decoded;
}

// A decoded path that stays inside the served directory: absolute, no ".." part.
bool isConfined(const std::string& path) {
    if (path.empty() || path[0] != '/') {
        return false;
    }
    // Compares whole parts between slashes: "/a/../b" is refused while "/a..b/c" passes. An
    // encoded ".." shows up only after decodePath(), so that has to run first. At the last part
    // `end` is the size and `start` moves beyond it, which ends the loop.
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (path.compare(start, end - start, "..") == 0) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// A request sent to a proxy names the whole address ("http://host:port/path"); the
// server serves its path, so that a test can name the server as a run's proxy.
std::string pathOf(const std::string& target) {
    const std::string scheme = "http://";
    if (target.rfind(scheme, 0) != 0) {
        return target;
    }
    const std::size_t slash = target.find('/', scheme.size());
    return slash == std::string::npos ? "/" : target.substr(slash);
}

// Opens `relative` below `root` when it is a regular file there. The request's bytes
// name the file as a test's own byte strings do (see TempDir::write).
void openServedFile(const std::filesystem::path& root, const std::string& relative,
                    std::ifstream& in, std::size_t& size) {
    try {
        const std::filesystem::path file = root / relative;
        // `in` stays closed for anything but a regular file, and serveFile() answers 404 by that
        // sign.
        if (std::filesystem::is_regular_file(file)) {
            size = static_cast<std::size_t>(std::filesystem::file_size(file));
            in.open(file, std::ios::binary);
        }
    } catch (const std::filesystem::filesystem_error&) {
        // A name the file system cannot take is a file that is not there.
    }
}

// Reads up to the blank line that ends the request head; returns the request target
// and the range asked for.
bool readRequest(SocketHandle socket, const std::atomic<bool>& stopping, std::string& target,
                 std::optional<AskedRange>& range) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        // Tested before each read, so a head may grow past the limit by up to one buffer of 4096
        // bytes. Returning false makes serve() end the connection.
        if (stopping.load() || head.size() > MAX_REQUEST_HEAD) {
            return false;
        }
        // A timeout only means waiting on, so an idle kept-alive connection lasts until the client
        // leaves or the server stops.
        if (!waitReadable(socket, POLL_STEP)) {
            continue;
        }
        std::size_t count = 0;
        const Received received = receiveSome(socket, buffer, sizeof buffer, count);
        if (received == Received::Closed) {
            return false;
        }
        if (received == Received::Data) {
            head.append(buffer, count);
        }
    }
    // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4. If
    // there is no first space, first + 1 wraps to 0, and the check below still refuses the
    // request.
    std::size_t first = head.find(' ');
    std::size_t second = head.find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos) {
        return false;
    }
    target = head.substr(first + 1, second - first - 1);
    range = askedRange(head);
    return true;
}

}  // namespace

HttpBehaviour HttpBehaviour::respond(int status, std::string body) {
    HttpBehaviour behaviour;
    behaviour.status = status;
    behaviour.body = std::move(body);
    return behaviour;
}

HttpBehaviour HttpBehaviour::redirect(std::string location) {
    HttpBehaviour behaviour;
    behaviour.status = 302;
    behaviour.location = std::move(location);
    return behaviour;
}

HttpBehaviour HttpBehaviour::silent() {
    HttpBehaviour behaviour;
    behaviour.kind = Kind::Silent;
    return behaviour;
}

// The head announces the whole body, so the client knows that bytes are outstanding. A `cutAfter`
// beyond the body is clipped when it is served.
HttpBehaviour HttpBehaviour::stallMidBody(std::string body, std::size_t cutAfter) {
    HttpBehaviour behaviour;
    behaviour.kind = Kind::StallMidBody;
    behaviour.body = std::move(body);
    behaviour.cutAfter = cutAfter;
    return behaviour;
}

HttpBehaviour HttpBehaviour::closeMidBody(std::string body, std::size_t cutAfter) {
    // Borrows the fields of a stalled answer and changes just the kind, which decides what follows
    // the first `cutAfter` bytes.
    HttpBehaviour behaviour = stallMidBody(std::move(body), cutAfter);
    behaviour.kind = Kind::CloseMidBody;
    return behaviour;
}

HttpBehaviour HttpBehaviour::drip(std::string body, std::size_t chunk,
                                  std::chrono::milliseconds interval) {
    HttpBehaviour behaviour;
    behaviour.kind = Kind::Drip;
    behaviour.body = std::move(body);
    // The drip loop advances by `chunk`, so a zero would keep it from ending.
    behaviour.chunk = std::max<std::size_t>(chunk, 1);
    behaviour.interval = interval;
    return behaviour;
}

// Sends the first `cutAfter` bytes and keeps the rest back until release() names the path.
HttpBehaviour HttpBehaviour::held(std::string body, std::size_t cutAfter) {
    HttpBehaviour behaviour = stallMidBody(std::move(body), cutAfter);
    behaviour.kind = Kind::Held;
    return behaviour;
}

// The body is sent again and again without an announced length, until the client goes or the
// server stops.
HttpBehaviour HttpBehaviour::endless(std::string body) {
    HttpBehaviour behaviour;
    behaviour.kind = Kind::Endless;
    behaviour.body = std::move(body);
    return behaviour;
}

HttpBehaviour HttpBehaviour::hangUp() {
    HttpBehaviour behaviour;
    behaviour.kind = Kind::HangUp;
    return behaviour;
}

TestHttpServer::TestHttpServer(std::filesystem::path root) : root(std::move(root)) {
    // Comes before the thread starts, since acceptLoop() uses the socket at once. If listening
    // fails, the exception leaves no thread behind.
    listenSocket = listenOnLoopback(listenPort);
    acceptThread = std::thread(&TestHttpServer::acceptLoop, this);
}

TestHttpServer::~TestHttpServer() {
    stopping.store(true);
    // The accept loop has to end before its socket is closed, or it would wait on a closed handle.
    acceptThread.join();
    closeSocket(listenSocket);
    // No thread adds connections any more. The mutex stays free, so a connection
    // thread that is about to record its request is not blocked from ending.
    for (Connection& connection : connections) {
        // Wakes threads blocked on their sockets. All are woken before the first join, so they end
        // side by side instead of one after another.
        shutdownBoth(connection.socket);
    }
    for (Connection& connection : connections) {
        connection.thread.join();
        closeSocket(connection.socket);
    }
}

std::string TestHttpServer::address() const {
    return "127.0.0.1:" + std::to_string(listenPort);
}

std::string TestHttpServer::url(const std::string& path) const {
    return address() + path;
}

void TestHttpServer::on(const std::string& path, HttpBehaviour behaviour) {
    std::lock_guard lock(mutex);
    // Replaces an earlier behaviour for the path. serve() looks up the target as the client sent
    // it, so `path` must match that spelling, including any query or %XX sequences.
    behaviours[path] = std::move(behaviour);
}

void TestHttpServer::onFirst(const std::string& path, std::size_t count, HttpBehaviour behaviour) {
    behaviour.times = count;
    std::lock_guard lock(mutex);
    // Zero cannot be stored, because serve() counts down only positive numbers and would apply the
    // behaviour without limit. Erasing it gives "not even once".
    if (count == 0) {
        behaviours.erase(path);
        return;
    }
    behaviours[path] = std::move(behaviour);
}

void TestHttpServer::forget(const std::string& path) {
    std::lock_guard lock(mutex);
    behaviours.erase(path);
}

void TestHttpServer::release(const std::string& path) {
    std::lock_guard lock(mutex);
    // The path stays in the set, so releasing before the request arrives also works, and later
    // held answers for it do not wait.
    released.insert(path);
}

bool TestHttpServer::isReleased(const std::string& rawPath) const {
    std::lock_guard lock(mutex);
    return released.count(rawPath) != 0;
}

std::vector<std::string> TestHttpServer::requests() const {
    // The list is copied under the lock, so the caller can look through it while requests keep
    // coming in.
    std::lock_guard lock(mutex);
    return received;
}

std::vector<std::pair<std::string, std::size_t>> TestHttpServer::rangeRequests() const {
    // Pairs each target with the first byte asked for. serve() records them even when it then
    // ignores the range.
    std::lock_guard lock(mutex);
    return receivedRanges;
}

std::size_t TestHttpServer::connectionsAccepted() const {
    std::lock_guard lock(mutex);
    return accepted;
}

void TestHttpServer::acceptLoop() {
    while (!stopping.load()) {
        // Waiting in steps lets the loop see that the server stops.
        if (!waitReadable(listenSocket, POLL_STEP)) {
            continue;
        }
        const SocketHandle socket = acceptConnection(listenSocket);
        if (socket == NO_SOCKET) {
            // Out of descriptors or an aborted handshake: try again shortly.
            std::this_thread::sleep_for(POLL_STEP);
            continue;
        }
        std::lock_guard lock(mutex);
        // Clearing finished connections at each new one keeps threads and open sockets from piling
        // up over a long test.
        reapFinished();
        ++accepted;
        // The thread holds a reference to this element, so it must stay at its address until the
        // thread is joined. The socket is set before the thread starts because serve() reads it at
        // once.
        Connection& connection = connections.emplace_back();
        connection.socket = socket;
        connection.thread = std::thread(&TestHttpServer::serve, this, std::ref(connection));
    }
}

// Joins the threads of answered connections and closes their sockets. The caller
// holds the mutex.
void TestHttpServer::reapFinished() {
    for (auto it = connections.begin(); it != connections.end();) {
        if (!it->done.load()) {
            ++it;
            continue;
        }
        // Joining under the mutex cannot deadlock: `done` is set as a connection thread's last
        // step, after its last use of the mutex.
        it->thread.join();
        closeSocket(it->socket);
        it = connections.erase(it);
    }
}

void TestHttpServer::serve(Connection& connection) {
    std::string target;
    std::optional<AskedRange> range;
    // One round per request; a kept-alive connection comes back here for the next.
    while (readRequest(connection.socket, stopping, target, range)) {
        HttpBehaviour behaviour;
        bool special = false;
        {
            std::lock_guard lock(mutex);
            received.push_back(target);
            if (range) {
                receivedRanges.emplace_back(target, range->first);
            }
            if (auto found = behaviours.find(target); found != behaviours.end()) {
                // Works on a copy, so the lock is not held while sending and a test may replace or
                // forget the behaviour meanwhile.
                behaviour = found->second;
                special = true;
                // After onFirst() with 2, the first request lowers `times` to 1 and the second to
                // 0, which erases the entry; the third is answered from the file. A stored 0 means
                // no limit.
                if (found->second.times > 0 && --found->second.times == 0) {
                    behaviours.erase(found);
                }
            }
        }
        if (special) {
            serveBehaviour(connection.socket, target, behaviour);
            // Answers from a behaviour do not keep the connection alive, whatever `keepAlive`
            // says.
            break;
        }
        // With `ranges` off the range is dropped and the whole file goes out with status 200. A
        // false result means that sending failed or the answer was cut on purpose.
        if (!serveFile(connection.socket, target, ranges.load() ? range : std::nullopt) ||
            !keepAlive.load()) {
            break;
        }
    }
    // The socket itself is closed when the thread is joined, so its number cannot be
    // reused while the destructor may still shut it down.
    shutdownSending(connection.socket);
    // Must stay last: from here on reapFinished() may join this thread while holding the mutex and
    // then erase `connection`.
    connection.done.store(true);
}

bool TestHttpServer::serveFile(SocketHandle socket, const std::string& rawPath,
                               std::optional<AskedRange> range) {
    const std::string path = decodePath(pathOf(rawPath));
    std::ifstream in;
    std::size_t size = 0;
    if (isConfined(path)) {
        openServedFile(root, path.substr(1), in, size);
    }
    const bool alive = keepAlive.load();
    // A refused path and a missing file both end up here and look the same to the client.
    if (!in.is_open()) {
        const std::string body = "<html><body>404 Not Found</body></html>";
        return sendAll(socket, responseHead(404, body.size(), {}, alive) + body);
    }
    // Range faults touch only requests that carry a range; a plain download of the same file stays
    // whole.
    const RangeFault fault = range ? rangeFault.load() : RangeFault::None;
    if ((range && range->first >= size) || fault == RangeFault::NotSatisfiable) {
        const std::string extra = "Content-Range: bytes */" + std::to_string(size) + "\r\n";
        return sendAll(socket, responseHead(416, 0, {}, alive, extra));
    }
    const std::size_t start = range ? range->first : 0;
    // The header's last byte is inclusive and `end` is not: in a file of 100 bytes, "bytes=10-19"
    // gives start 10 and end 20, and "bytes=10-500" gives end 100.
    const std::size_t end = range && range->last ? std::min(*range->last + 1, size) : size;
    return sendFileBytes(socket, in, {start, end, size}, range.has_value(), fault, rawPath);
}

bool TestHttpServer::sendFileBytes(SocketHandle socket, std::ifstream& in, ServedSpan span,
                                   bool partial, RangeFault fault, const std::string& rawPath) {
    std::string extra;
    if (partial) {
        // Turns the exclusive end back into the header's inclusive form: start 10 and end 20 of
        // 100 read "bytes 10-19/100".
        extra = "Content-Range: bytes " + std::to_string(span.start) + "-" +
                std::to_string(span.end - 1) + "/" + std::to_string(span.size) + "\r\n";
    }
    if (fault == RangeFault::Multipart) {
        // Only the header claims several parts; the body remains the plain bytes of the span.
        extra += "Content-Type: multipart/byteranges; boundary=part\r\n";
    }
    // A short answer says it is whole but lacks its last byte.
    const std::size_t sent = fault == RangeFault::Short ? span.end - 1 : span.end;
    // For bytes 10 to 19 a short answer has Content-Length 9, while its Content-Range still names
    // all ten.
    if (!sendAll(socket, responseHead(partial ? 206 : 200, sent - span.start, {}, keepAlive.load(),
                                      extra))) {
        return false;
    }
    in.seekg(static_cast<std::streamoff>(span.start));
    std::vector<char> buffer(64 * 1024);
    // A held answer stops halfway until the test releases its path.
    std::size_t holdAt = fault == RangeFault::Held ? span.start + (sent - span.start) / 2 : sent;
    // A cut answer ends halfway, once, as a connection the network lost.
    const bool cut = fault == RangeFault::CutOnce && !rangeCut.exchange(true);
    // Start 10 and `sent` 20 give 15, so five bytes go out. Without a cut this equals `sent` and
    // the test in the loop does not fire.
    const std::size_t cutAt = cut ? span.start + (sent - span.start) / 2 : sent;
    for (std::size_t done = span.start; done < sent;) {
        if (done >= cutAt) {
            // Makes serve() end the connection, so the client sees fewer bytes than announced.
            return false;
        }
        // Equality is enough because `piece` does not cross `holdAt`. In other answers `holdAt`
        // equals `sent`, which `done` does not reach inside the loop.
        if (done == holdAt) {
            while (!isReleased(rawPath) && !stopping.load()) {
                std::this_thread::sleep_for(POLL_STEP);
            }
            // Keeps the rest of the answer from stopping again.
            holdAt = sent;
        }
        // Takes the smallest of buffer, distance to the hold and distance to the cut. A held
        // answer of 200000 bytes from 0 sends 65536 and then 34464, which stops it at exactly
        // 100000.
        const std::size_t piece =
            std::min({buffer.size(), (done < holdAt ? holdAt : sent) - done, cutAt - done});
        in.read(buffer.data(), static_cast<std::streamsize>(piece));
        const auto count = static_cast<std::size_t>(in.gcount());
        // A corrupted answer has its first byte changed.
        if (fault == RangeFault::Corrupt && done == span.start && count > 0) {
            buffer[0] = static_cast<char>(buffer[0] ^ 0x5a);
        }
        // A file that has become shorter gives no bytes; the announced length can then no longer
        // be met, so the connection ends.
        if (count == 0 || !sendAll(socket, buffer.data(), count)) {
            return false;
        }
        done += count;
        // Counts body bytes of files only; bodies sent by serveBehaviour() are not included.
        bodyBytes.fetch_add(count);
    }
    return true;
}

void TestHttpServer::serveBehaviour(SocketHandle socket, const std::string& rawPath,
                                    const HttpBehaviour& behaviour) {
    using Kind = HttpBehaviour::Kind;
    const std::string& body = behaviour.body;
    if (behaviour.kind == Kind::Silent) {
        // Not even a head is sent. The maximum duration stands for no limit, so this lasts until
        // the client closes or the server stops.
        waitUntilClosedOrStopped(socket, std::chrono::milliseconds::max());
        return;
    }
    if (behaviour.kind == Kind::HangUp) {
        return;
    }
    // An endless body has no length to announce, so its head leaves Content-Length out.
    const std::size_t length = behaviour.kind == Kind::Endless ? UNKNOWN_LENGTH : body.size();
    if (!sendAll(socket, responseHead(behaviour.status, length, behaviour.location, false,
                                      behaviour.headers))) {
        return;
    }
    switch (behaviour.kind) {
        case Kind::Respond:
            sendAll(socket, body);
            return;
        case Kind::StallMidBody:
            sendAll(socket, body.data(), std::min(behaviour.cutAfter, body.size()));
            waitUntilClosedOrStopped(socket, std::chrono::milliseconds::max());
            return;
        case Kind::CloseMidBody:
            sendAll(socket, body.data(), std::min(behaviour.cutAfter, body.size()));
            return;
        case Kind::Drip:
            // A body of 10 bytes with chunk 4 goes out as 4, 4 and 2, with the pause after each.
            // The pause also ends the answer early when the client has closed.
            for (std::size_t done = 0; done < body.size(); done += behaviour.chunk) {
                std::size_t count = std::min(behaviour.chunk, body.size() - done);
                if (!sendAll(socket, body.data() + done, count) ||
                    waitUntilClosedOrStopped(socket, behaviour.interval)) {
                    return;
                }
            }
            return;
        case Kind::Held: {
            const std::size_t first = std::min(behaviour.cutAfter, body.size());
            if (!sendAll(socket, body.data(), first)) {
                return;
            }
            // Waiting on the socket rather than sleeping lets a client that gives up end the wait.
            while (!isReleased(rawPath)) {
                if (waitUntilClosedOrStopped(socket, POLL_STEP)) {
                    return;
                }
            }
            // When `cutAfter` covered the whole body, nothing is left to send here.
            sendAll(socket, body.data() + first, body.size() - first);
            return;
        }
        case Kind::Endless:
            // Runs until a send fails or the server stops; the destructor's shutdown frees a send
            // that is blocked on a client that does not read.
            while (!stopping.load() && sendAll(socket, body)) {
            }
            return;
        // Both have already returned before the head was sent.
        case Kind::Silent:
        case Kind::HangUp:
            return;
    }
}

// Waits up to `limit`; true as soon as the client has closed or the server stops.
bool TestHttpServer::waitUntilClosedOrStopped(SocketHandle socket,
                                              std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    while (!stopping.load()) {
        // Compares the elapsed time with the limit instead of computing a deadline, since adding
        // the maximum duration to the start would overflow.
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        if (waited >= limit) {
            return false;
        }
        // The last step is shortened to fit: a limit of 50 ms is waited as about 20, 20 and 10.
        auto step = std::min(POLL_STEP, limit - waited);
        if (!waitReadable(socket, step)) {
            continue;
        }
        char buffer[4096];
        std::size_t count = 0;
        // Data from the client is read and thrown away; left unread, it would keep the socket
        // readable and hide the close behind it.
        if (receiveSome(socket, buffer, sizeof buffer, count) == Received::Closed) {
            return true;
        }
    }
    return true;
}
