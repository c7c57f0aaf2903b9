// Blocking HTTP GET downloads from the update server, into memory or into a file.
// A download succeeds only when the transfer completed and the final status is 200
// (redirects are followed, HTTP and HTTPS only, at most MAX_REDIRECTS of them). Nothing
// the server sends is trusted for size or time: every download has a byte limit, a
// connect timeout, a low-speed rule and the stall rule, and texts also a deadline.
// A download through an `HttpConnection` reuses the connection an earlier one through
// it left open; without one, a download connects anew. Any thread may run one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "network/rate_limit.h"
#include "network/transfer_clock.h"

// How long a transfer may go without receiving a byte before it is given up.
constexpr std::int64_t STALL_LIMIT_MS = 60000;
// How long connecting (name look-up included) may take.
constexpr std::int64_t CONNECT_TIMEOUT_MS = 30000;
// A transfer slower than this many bytes a second for LOW_SPEED_WINDOW_S seconds in a
// row is given up; a slow honest line (50 KiB/s) stays far above it.
constexpr std::int64_t LOW_SPEED_BYTES_PER_S = 1024;
constexpr std::int64_t LOW_SPEED_WINDOW_S = 30;
constexpr long MAX_REDIRECTS = 10;
// How long a held body may stay in memory only: what a killed run can lose of a slow
// download.
constexpr std::int64_t BODY_HOLD_MS = 250;
// The tries of a transient failure (update/servers/retry_policy.h): at most MAX_TRIES for one
// file or text, the first included; the first wait between two, doubled for each
// further try up to the longest; and how much time a file's waits and fruitless tries
// may take before it gets no new one (the time a transfer was receiving does not count).
constexpr std::int32_t MAX_TRIES = 5;
constexpr std::int64_t RETRY_FIRST_WAIT_MS = 1000;
constexpr std::int64_t RETRY_LONGEST_WAIT_MS = 30000;
constexpr std::int64_t RETRY_BUDGET_MS = 180000;

// The time limits of transfers, handed to each download. The product keeps the
// defaults; tests shorten them.
struct TransferLimits {
    std::int64_t stallLimitMs = STALL_LIMIT_MS;
    std::int64_t lowSpeedWindowS = LOW_SPEED_WINDOW_S;
    std::int64_t bodyHoldMs = BODY_HOLD_MS;
    std::int32_t maxTries = MAX_TRIES;
    std::int64_t retryFirstWaitMs = RETRY_FIRST_WAIT_MS;
    std::int64_t retryLongestWaitMs = RETRY_LONGEST_WAIT_MS;
    std::int64_t retryBudgetMs = RETRY_BUDGET_MS;
    // Once this is set, transfers end as `Stopped`; none for transfers nothing stops.
    const std::atomic<bool>* stop = nullptr;
    // The bandwidth limit that every file and range download of the run shares; none
    // for no limit. Texts are not held back by it: they are small and have deadlines.
    std::shared_ptr<RateLimit> rateLimit{};
    // The rate of the low-speed rule, raised while another server could take the file.
    std::int64_t lowSpeedBytesPerS = LOW_SPEED_BYTES_PER_S;
};

// How one download ended. Only `Completed` is a success.
enum class TransferOutcome {
    Completed,
    Failed,             // connection, protocol, status other than 200, timeout or stall
    TooLarge,           // the body went past the byte limit of the download
    TargetNotWritable,  // the target file could not be opened for writing
    WriteFailed,        // this computer could not store what arrived (disk full, I/O)
    RangeIgnored,       // asked to continue a file or for a range, the server sent all
                        // of it, refused, or answered another range or several
    Stopped,            // the run was asked to stop; what arrived of a file stays
};

// Why a file download could not even begin on this computer. The transfer only tells
// it; whoever handles the outcome tells the player.
enum class TransferFault {
    None,
    NoHandle,         // the library could not make a transfer handle
    TargetNotOpened,  // the target file could not be opened; see `systemError`
};

struct TransferResult {
    TransferOutcome outcome = TransferOutcome::Failed;
    TransferFault fault = TransferFault::None;
    // The system's error number of opening the target, with `TargetNotOpened`.
    int systemError = 0;
    // The status of the last answer; 0 when none came (no connection, reset, time-out).
    std::int32_t httpStatus = 0;
    // How long the answer's Retry-After header asked to wait; -1 without one (or with
    // a wait of 0 or a date that passed).
    std::int64_t retryAfterMs = -1;
    // True when another try would fail the same way: the server's certificate was
    // refused, or the address or a redirect cannot be followed.
    bool lasting = false;

    bool succeeded() const { return outcome == TransferOutcome::Completed; }
    // True when the failure was caused on this computer, not by the server or network.
    bool isLocal() const {
        return outcome == TransferOutcome::TargetNotWritable ||
               outcome == TransferOutcome::WriteFailed;
    }
};

// What a text fetched into memory may cost: its size and the whole transfer's time.
struct TextLimits {
    std::size_t maxBytes = 0;
    std::int64_t deadlineMs = 0;
};

// A slow honest line; a text's deadline gives it twice the time it needs there.
constexpr std::int64_t SLOW_LINE_BYTES_PER_S = 50 * 1024;

constexpr TextLimits textLimits(std::size_t maxBytes) {
    return {maxBytes, CONNECT_TIMEOUT_MS +
                          2 * 1000 * static_cast<std::int64_t>(maxBytes) / SLOW_LINE_BYTES_PER_S};
}

class TransferEngine;

// A connection kept open from one download to the next, used by one thread at a time.
// An update run keeps one for each of its parallel transfers, so that it connects once
// per transfer rather than once per file. A connection of a transfer engine runs its
// downloads on the engine, as streams of the engine's shared connection.
class HttpConnection {
public:
    explicit HttpConnection(TransferEngine* engine = nullptr);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // The library's transfer handle, made ready for a new download; null when the
    // library could not make one.
    void* prepare();
    // Where a download through this connection holds its body (FileDownload::holdBytes),
    // kept from one download to the next so that its memory is taken once.
    std::string& heldBody() { return held; }
    TransferEngine* engine() const { return sharedBy; }
    // True when the latest download through this connection was answered over HTTP/2.
    bool spokeHttp2() const { return http2; }
    void noteProtocol(bool overHttp2) { http2 = overHttp2; }

private:
    void* handle = nullptr;
    std::string held;
    TransferEngine* sharedBy = nullptr;
    bool http2 = false;
};

// The connections of one update run: one for each of its parallel transfers, the
// first also for its texts. They close when the pool goes. With an engine, they are the
// workers' doors to it, and the engine must outlive the pool.
class ConnectionPool {
public:
    explicit ConnectionPool(std::int32_t size, TransferEngine* engine = nullptr);

    std::int32_t size() const { return static_cast<std::int32_t>(connections.size()); }
    HttpConnection& at(std::int32_t index) { return *connections.at(index); }

private:
    std::vector<std::unique_ptr<HttpConnection>> connections;
};

// What a file download reports and may receive.
struct FileDownload {
    // Receives the body bytes received so far in this transfer; may be none.
    std::atomic<std::int64_t>* fileCounter = nullptr;
    // Accumulates every growth (or shrinking) of the received count; may be none.
    std::atomic<std::int64_t>* phaseCounter = nullptr;
    // The body may not be longer than this; the download fails as `TooLarge` past it.
    std::int64_t maxBytes = 0;
    // Sees every body byte after it was stored, in order; may be empty.
    std::function<void(const char* data, std::size_t size)> onStored;
    // The connection to use; none for a connection of its own.
    HttpConnection* connection = nullptr;
    // When not 0, the target already holds this many bytes of the body: only the rest
    // is asked for and appended. `maxBytes` then counts the rest only.
    std::int64_t resumeFrom = 0;
    // When not 0, the caller takes the body through `onStored` and keeps the target
    // only to continue a download that did not complete: the body is held in memory
    // and written once it passes this many bytes or the transfer has gone on for the
    // hold time of `limits`, whichever comes first. A body that completes sooner is never
    // written, which spares the disk a copy of every small or quick file.
    std::int64_t holdBytes = 0;
    // The time limits of this download.
    TransferLimits limits{};
};

// The bytes of a file on the server from `first` to `last`, both included, as a range
// request names them.
struct ByteRange {
    std::int64_t first = 0;
    std::int64_t last = 0;

    std::int64_t length() const { return last - first + 1; }
    bool operator==(const ByteRange&) const = default;
};

// What a range download asks for, reports and may receive.
struct RangeDownload {
    ByteRange range;
    // The size of the whole file, which the answer must name beside the range.
    std::int64_t wholeSize = 0;
    // Accumulates every growth (or shrinking) of the received count; may be none.
    std::atomic<std::int64_t>* phaseCounter = nullptr;
    // Sees every body byte, in order.
    std::function<void(const char* data, std::size_t size)> onStored;
    // The connection to use; none for a connection of its own.
    HttpConnection* connection = nullptr;
    TransferLimits limits{};
};

// The progress of one transfer, kept by the transfer and fed by the library.
// The protocols a transfer of `address` may be redirected to: HTTPS only when the
// address itself is HTTPS (its scheme in any case), so a verified server is never
// left for a plain one; HTTP and HTTPS otherwise. In the library's list form.
const char* redirectProtocols(const std::string& address);

// Whether a transfer's own side holds it back: its stream paused while its worker waits
// for the bandwidth limit or the disk, or its request still waiting for a connection.
// Time held back is not a stalled server.
enum class TransferPace { Free, HeldBack };

struct TransferProgress {
    std::atomic<std::int64_t>* fileCounter = nullptr;
    std::atomic<std::int64_t>* phaseCounter = nullptr;
    std::int64_t lastReceived = 0;
    // Time (transferClockMs) of the last growth of the received count.
    std::int64_t lastProgressMs = 0;
    // Nothing may arrive for longer than this before the transfer is aborted.
    std::int64_t stallLimitMs = STALL_LIMIT_MS;

    // Takes the received total at the time `nowMs` and publishes it to the
    // counters. False when nothing arrived for longer than the stall limit while the
    // transfer was not held back: then the transfer is to be aborted and nothing is
    // published.
    bool onProgress(std::int64_t receivedTotal, std::int64_t nowMs,
                    TransferPace pace = TransferPace::Free);
};

class HttpTransfer {
public:
    // Prepares the library for the whole process; call once before the first download.
    static void initialise();

    // Appends the response body at `address` to `body`. The address is used as given.
    // A body longer than `limits.maxBytes` or a transfer longer than the deadline
    // fails, and what arrived stays for the caller to discard.
    static TransferResult downloadToMemory(const std::string& address, std::string& body,
                                           const TextLimits& limits,
                                           HttpConnection* connection = nullptr,
                                           const TransferLimits& transferLimits = {});

    // Writes the response body at `address` into `target` (truncated first), creating
    // the target's missing directories. Spaces in the address are sent as "%20". Only
    // a body answered with status 200 is written: after a failure the target holds at
    // most the part of a real body that arrived, never an error page. A download that
    // cannot begin here says why in the result's `fault`.
    // With `resumeFrom`, only the rest of the body is asked for with a range request
    // and appended to the target when the server answers it with status 206; any other
    // answer to it ends the download as `RangeIgnored` with nothing appended.
    static TransferResult downloadToFile(std::string address, const std::wstring& target,
                                         const FileDownload& download);

    // Hands the bytes of `download.range` of the file at `address` to `onStored`. Only
    // an answer with status 206 whose Content-Range names exactly that range of a file
    // of `wholeSize` bytes, in one part, is taken, and it completes only with every
    // byte of the range. Any other answer (the whole file, 416, another range, several
    // parts) ends the download as `RangeIgnored` before a byte of it is handed on.
    static TransferResult downloadRange(std::string address, const RangeDownload& download);
};
