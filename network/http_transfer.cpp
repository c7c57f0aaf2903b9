#include "network/http_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

#include "foundation/paths.h"
#include "network/proxy_setting.h"
#include "network/transfer_engine.h"
#include "platform/durable_file.h"

namespace {

constexpr long HTTP_OK = 200;
constexpr long FILE_BUFFER_BYTES = 256 * 1024;
constexpr long HTTP_PARTIAL_CONTENT = 206;
constexpr long HTTP_RANGE_NOT_SATISFIABLE = 416;
// An answer with a status from this one on is an error; its page, up to this size, is
// read and dropped rather than cutting the connection.
constexpr long HTTP_FIRST_ERROR = 400;
constexpr std::int64_t MAX_ERROR_PAGE = 16 * 1024;
// The media type of an answer that holds several ranges.
constexpr std::string_view MULTIPART_TYPE = "multipart/";

// True when a Content-Range value names the bytes of a file from `first` to its end, as
// "bytes FIRST-LAST/SIZE" with LAST the file's last byte.
bool restOfFileFrom(std::string_view value, std::int64_t first) {
    constexpr std::string_view UNIT = "bytes ";
    if (!value.starts_with(UNIT)) {
        return false;
    }
    value.remove_prefix(UNIT.size());
    std::int64_t numbers[3] = {};
    for (std::size_t index = 0; index < 3; ++index) {
        const char* end = value.data() + value.size();
        const auto [stop, error] = std::from_chars(value.data(), end, numbers[index]);
        const char separator = index == 0 ? '-' : '/';
        const bool last = index == 2;
        if (error != std::errc() || (last ? stop != end : stop == end || *stop != separator)) {
            return false;
        }
        value.remove_prefix(static_cast<std::size_t>(stop - value.data()) + (last ? 0 : 1));
    }
    return numbers[0] == first && numbers[1] >= first && numbers[1] + 1 == numbers[2];
}

// Where the body of one transfer goes, and why a transfer stopped on our side.
struct BodySink {
    CURL* handle = nullptr;
    std::string* text = nullptr;
    std::FILE* file = nullptr;
    std::int64_t maxBytes = 0;
    std::int64_t received = 0;
    std::int64_t passedOver = 0;  // bytes of an unwanted answer read and dropped
    const std::function<void(const char*, std::size_t)>* onStored = nullptr;
    // Why our side ended the transfer. Only the thread that takes the body writes it:
    // the engine thread's progress steps never do (perform reads the stop instead).
    TransferOutcome cause = TransferOutcome::Failed;
    // What a callback of ours threw, kept until the library let go of the transfer.
    std::exception_ptr thrown{};
    bool resuming = false;
    std::int64_t resumeFrom = 0;
    // On a transfer engine the pieces arrive on this thread with the status they came
    // with, and the engine thread does no file work for the sink.
    bool handedOver = false;
    long handedStatus = 0;
    TransferProgress* progress = nullptr;
    // The run's bandwidth limit, which every body byte taken passes through; may be none.
    RateLimit* rateLimit = nullptr;
    // While `holdBytes` is not 0, a file body gathers in `held` until `holdUntilMs`.
    std::string* held = nullptr;
    std::int64_t holdBytes = 0;
    std::int64_t holdUntilMs = 0;
    // For a range download: the Content-Range the answer must carry, and the headers of
    // the latest answer that tell what it holds.
    std::string wantedRange{};
    std::string contentRange{};
    std::string contentType{};
    // Set when the run is to stop; none for a transfer nothing stops.
    const std::atomic<bool>* stop = nullptr;
    // Set by a transfer engine while it holds the stream back for its worker.
    std::atomic<bool> heldBack{false};

    // The one status whose body is wanted: the rest of the file when resuming.
    long wantedStatus() const {
        return resuming || !wantedRange.empty() ? HTTP_PARTIAL_CONTENT : HTTP_OK;
    }

    // True for a range download or a continued one answered with something other than
    // its one range: a continued download takes only the rest of the file from exactly
    // where it stopped.
    bool otherRange() const {
        if (wantedRange.empty() && !resuming) {
            return false;
        }
        if (contentType.starts_with(MULTIPART_TYPE)) {
            return true;
        }
        return wantedRange.empty() ? !restOfFileFrom(contentRange, resumeFrom)
                                   : contentRange != wantedRange;
    }

    bool stopAsked() const { return stop != nullptr && stop->load(); }

    // Stores body bytes in the file, or holds them while they stay within the hold.
    bool store(const char* data, std::size_t size) {
        if (holdBytes > 0 && static_cast<std::int64_t>(held->size() + size) <= holdBytes) {
            held->append(data, size);
            return true;
        }
        return writeHeld() && std::fwrite(data, 1, size, file) == size;
    }

    // Ends the hold by writing what it held.
    bool writeHeld() {
        if (holdBytes == 0) {
            return true;
        }
        holdBytes = 0;
        // Flushed at once: the held bytes are written so that a kill does not lose them.
        const bool written = std::fwrite(held->data(), 1, held->size(), file) == held->size() &&
                             std::fflush(file) == 0;
        held->clear();
        return written;
    }
};

// The rest of the wanted answer is taken while it stays within the download's limit
// and is the range asked for.
bool acceptsBody(BodySink& sink, std::size_t size) {
    if (sink.otherRange()) {
        sink.cause = TransferOutcome::RangeIgnored;
        return false;
    }
    if (sink.received + static_cast<std::int64_t>(size) > sink.maxBytes) {
        sink.cause = TransferOutcome::TooLarge;
        return false;
    }
    return true;
}

// What becomes of body bytes that arrive.
enum class BodyFate { Take, PassOver, Refuse };

// Only the body of the wanted answer is taken; anything else is never stored. A short
// error page is passed over, so that its connection stays open for the next download;
// any other answer ends the transfer.
BodyFate bodyFate(BodySink& sink, std::size_t size) {
    long code = sink.handedStatus;
    if (!sink.handedOver) {
        curl_easy_getinfo(sink.handle, CURLINFO_RESPONSE_CODE, &code);
    }
    if (code != sink.wantedStatus()) {
        sink.passedOver += static_cast<std::int64_t>(size);
        const bool shortError = code >= HTTP_FIRST_ERROR && sink.passedOver <= MAX_ERROR_PAGE;
        return shortError ? BodyFate::PassOver : BodyFate::Refuse;
    }
    return acceptsBody(sink, size) ? BodyFate::Take : BodyFate::Refuse;
}

// Ends the transfer because the run stops: what a file held is written first, so that
// the next run continues from there. Runs on the thread that takes the body.
void stopHere(BodySink& sink) {
    sink.cause = sink.writeHeld() ? TransferOutcome::Stopped : TransferOutcome::WriteFailed;
}

// Takes body bytes: stores them, hands them on, and then waits for the run's bandwidth
// limit. False ends the transfer, with the cause in the sink.
bool takeBody(BodySink& sink, const char* data, std::size_t size) {
    if (sink.stopAsked()) {
        stopHere(sink);
        return false;
    }
    if (sink.text != nullptr) {
        sink.text->append(data, size);
    } else if (sink.file != nullptr && !sink.store(data, size)) {
        sink.cause = TransferOutcome::WriteFailed;
        return false;
    }
    sink.received += static_cast<std::int64_t>(size);
    if (sink.onStored != nullptr && *sink.onStored) {
        (*sink.onStored)(data, size);
    }
    if (sink.rateLimit != nullptr &&
        !sink.rateLimit->pass(static_cast<std::int64_t>(size), sink.stop)) {
        stopHere(sink);
        return false;
    }
    return true;
}

// A return value other than `count` makes the library end the transfer with an error.
// Nothing is thrown through the library: what our side throws ends the transfer and is
// thrown again once the library let go of it (rethrowCaught).
std::size_t storeBody(char* data, std::size_t one, std::size_t count, void* context) {
    auto& sink = *static_cast<BodySink*>(context);
    const std::size_t size = one * count;
    try {
        const BodyFate fate = bodyFate(sink, size);
        if (fate != BodyFate::Take) {
            return fate == BodyFate::PassOver ? size : 0;
        }
        return takeBody(sink, data, size) ? size : 0;
    } catch (...) {
        sink.thrown = std::current_exception();
        return 0;
    }
}

// Throws again what a callback of the transfer caught, now that the library is done
// with it.
void rethrowCaught(const BodySink& sink) {
    if (sink.thrown) {
        std::rethrow_exception(sink.thrown);
    }
}

// The value of header line `line` when it is the header `name` (lower case), trimmed.
std::optional<std::string> headerValue(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':') {
        return std::nullopt;
    }
    for (std::size_t index = 0; index < name.size(); ++index) {
        if (std::tolower(static_cast<unsigned char>(line[index])) != name[index]) {
            return std::nullopt;
        }
    }
    std::string_view value = line.substr(name.size() + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) {
        value.remove_suffix(1);
    }
    return std::string(value);
}

// Keeps the headers of the latest answer that tell which bytes it holds; a new status
// line (after a redirect) starts afresh.
void keepHeader(BodySink& sink, std::string_view line) {
    if (line.starts_with("HTTP/")) {
        sink.contentRange.clear();
        sink.contentType.clear();
    } else if (auto range = headerValue(line, "content-range")) {
        sink.contentRange = std::move(*range);
    } else if (auto type = headerValue(line, "content-type")) {
        sink.contentType = std::move(*type);
    }
}

// The library's header function: hands each line to keepHeader.
std::size_t readHeader(char* data, std::size_t one, std::size_t count, void* context) {
    auto& sink = *static_cast<BodySink*>(context);
    try {
        keepHeader(sink, std::string_view(data, one * count));
    } catch (...) {
        sink.thrown = std::current_exception();
        return 0;
    }
    return one * count;
}

// The library calls this often while bytes arrive, and about once a second while none
// do, so a held body is written in time even when the transfer stalls. On an engine it
// runs on the engine thread, and a stop is then left to the worker (perform).
int progressCallback(void* context, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto& sink = *static_cast<BodySink*>(context);
    const std::int64_t nowMs = transferClockMs();
    if (sink.stopAsked()) {
        if (!sink.handedOver) {
            stopHere(sink);
        }
        return 1;
    }
    if (!sink.handedOver && sink.holdBytes > 0 && nowMs >= sink.holdUntilMs && !sink.writeHeld()) {
        sink.cause = TransferOutcome::WriteFailed;
        return 1;
    }
    // Until its request is sent, a transfer is connecting (which has a time-out of its
    // own) or waiting in the queue for a connection: no server is stalling it yet.
    curl_off_t sentAtUs = 0;
    curl_easy_getinfo(sink.handle, CURLINFO_PRETRANSFER_TIME_T, &sentAtUs);
    const bool heldBack = sentAtUs == 0 || sink.heldBack.load();
    return sink.progress->onProgress(received, nowMs,
                                     heldBack ? TransferPace::HeldBack : TransferPace::Free)
               ? 0
               : 1;
}

// The CA bundle an operator or a test named through CURL_CA_BUNDLE or SSL_CERT_FILE (the
// first set, not empty); none when neither is set, and the built-in trust then stays.
std::optional<std::string> caBundleFromEnvironment() {
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        if (const char* file = std::getenv(name); file != nullptr && *file != '\0') {
            return std::string(file);
        }
    }
    return std::nullopt;
}

// The network's own settings: the system's proxy where no variable names one, and a
// CA bundle of the operator's choice.
void setNetworkOptions(CURL* handle, const std::string& address) {
    if (const std::optional<std::string> proxy = systemProxyFor(address)) {
        curl_easy_setopt(handle, CURLOPT_PROXY, proxy->c_str());
    }
    if (const std::optional<std::string> bundle = caBundleFromEnvironment()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, bundle->c_str());
    }
}

// The transfer handle of one download: the connection's, or one of its own.
class TransferHandle {
public:
    explicit TransferHandle(HttpConnection* connection)
        : handle(connection != nullptr ? static_cast<CURL*>(connection->prepare())
                                       : curl_easy_init()),
          connection(connection),
          owned(connection == nullptr) {}
    ~TransferHandle() {
        if (owned) {
            curl_easy_cleanup(handle);
        }
    }
    TransferHandle(const TransferHandle&) = delete;
    TransferHandle& operator=(const TransferHandle&) = delete;

    CURL* get() const { return handle; }
    TransferEngine* engine() const {
        return connection != nullptr ? connection->engine() : nullptr;
    }
    // Remembers on the connection which protocol the finished download spoke.
    void noteProtocol() const {
        long version = 0;
        curl_easy_getinfo(handle, CURLINFO_HTTP_VERSION, &version);
        if (connection != nullptr) {
            connection->noteProtocol(version == CURL_HTTP_VERSION_2_0);
        }
    }

private:
    CURL* handle;
    HttpConnection* connection;
    bool owned;
};

// The options every download sets: where its body goes, its progress, and the limits
// that keep a slow, endless or wandering answer from holding the run.
void setCommonOptions(CURL* handle, const std::string& address, BodySink& sink,
                      TransferProgress& progress, const TransferLimits& limits) {
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    // Transfers run on several threads, and the library sends with its own guard
    // against a broken pipe; without this it would also swap the process's signal
    // handling around every step of every transfer.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, redirectProtocols(address));
    // HTTP/2 where an HTTPS server offers it; HTTP/1.1 otherwise.
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, storeBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, progressCallback);
    sink.progress = &progress;
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &sink);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &sink);
    sink.stop = limits.stop;
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(CONNECT_TIMEOUT_MS));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limits.lowSpeedBytesPerS));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.lowSpeedWindowS));
    // A body announced as too long is refused before it starts.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.maxBytes));
    setNetworkOptions(handle, address);
}

// Asks for the body from `offset` on; the library checks that the answer starts there.
void setResumeOptions(CURL* handle, BodySink& sink, std::int64_t offset) {
    sink.resuming = true;
    sink.resumeFrom = offset;
    curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset));
    // The library may compare the size of the whole file with this limit.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(sink.maxBytes + offset));
}

// True when a range request was answered with something other than that range.
bool rangeRefused(const BodySink& sink, CURLcode result, long responseCode) {
    if (!sink.wantedRange.empty()) {
        const bool answered = responseCode != 0;
        return answered && (responseCode != HTTP_PARTIAL_CONTENT || sink.otherRange());
    }
    return sink.resuming && (result == CURLE_RANGE_ERROR || responseCode == HTTP_OK ||
                             responseCode == HTTP_RANGE_NOT_SATISFIABLE ||
                             (responseCode == HTTP_PARTIAL_CONTENT && sink.otherRange()));
}

TransferOutcome outcomeOf(const BodySink& sink, CURLcode result, long responseCode) {
    if (rangeRefused(sink, result, responseCode)) {
        return TransferOutcome::RangeIgnored;
    }
    if (result == CURLE_OK && responseCode == sink.wantedStatus()) {
        return TransferOutcome::Completed;
    }
    if (result == CURLE_FILESIZE_EXCEEDED) {
        return TransferOutcome::TooLarge;
    }
    // Our own callbacks know when they stopped the transfer and why.
    const bool stoppedHere = result == CURLE_WRITE_ERROR || result == CURLE_ABORTED_BY_CALLBACK;
    return stoppedHere ? sink.cause : TransferOutcome::Failed;
}

// The file a download is written to: continued from `resumeFrom`, or made afresh, with
// the folders it is in made when they are missing. A staging name is never written
// through a link planted at it.
std::FILE* openTarget(const std::wstring& target, std::int64_t resumeFrom) {
    if (resumeFrom > 0) {
        return platform::openForAppending(target);
    }
    std::FILE* file = platform::createFreshFile(target);
    if (file != nullptr || errno != ENOENT || !createDirectories(target)) {
        return file;
    }
    return platform::createFreshFile(target);
}

// Runs the transfer on this thread, or on the connection's engine with its pieces fed
// back to this thread.
CURLcode runTransfer(const TransferHandle& owner, BodySink& sink) {
    TransferEngine* engine = owner.engine();
    if (engine == nullptr) {
        return curl_easy_perform(owner.get());
    }
    sink.handedOver = true;
    HandOverFeed feed;
    feed.body = storeBody;
    feed.bodyContext = &sink;
    feed.header = readHeader;
    feed.headerContext = &sink;
    feed.status = &sink.handedStatus;
    feed.heldBack = &sink.heldBack;
    if (sink.holdBytes > 0) {
        feed.timerMs = sink.holdUntilMs;
        feed.onTimer = [&sink] {
            if (sink.writeHeld()) {
                return true;
            }
            sink.cause = TransferOutcome::WriteFailed;
            return false;
        };
    }
    return static_cast<CURLcode>(engine->perform(owner.get(), feed));
}

// Failures no later try can mend: trust the run does not give, and addresses it may
// not follow.
bool failsTheSameWayAgain(CURLcode result) {
    switch (result) {
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_TOO_MANY_REDIRECTS:
            return true;
        default:
            return false;
    }
}

// How long the last answer's Retry-After (a count of seconds or an HTTP date, as the
// library reads it) asked to wait; -1 when it asked for no wait.
std::int64_t retryAfterMs(CURL* handle) {
    constexpr curl_off_t LONGEST_S = 1000000000;
    curl_off_t seconds = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RETRY_AFTER, &seconds) != CURLE_OK || seconds <= 0) {
        return -1;
    }
    return static_cast<std::int64_t>(std::min(seconds, LONGEST_S)) * 1000;
}

// What a finished transfer handle amounts to, with what its last answer said about
// trying again.
TransferResult finishedResult(CURL* handle, BodySink& sink, CURLcode result) {
    long responseCode = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &responseCode);
    TransferResult finished{outcomeOf(sink, result, responseCode)};
    finished.httpStatus = static_cast<std::int32_t>(responseCode);
    finished.retryAfterMs = retryAfterMs(handle);
    finished.lasting = failsTheSameWayAgain(result);
    return finished;
}

// Runs the transfer; what a callback threw is left in the sink (rethrowCaught).
TransferResult perform(const TransferHandle& owner, BodySink& sink) {
    const CURLcode result = runTransfer(owner, sink);
    owner.noteProtocol();
    // The engine ended the transfer for a stop: the cause is told here, on the thread
    // that took the body.
    if (sink.handedOver && result == CURLE_ABORTED_BY_CALLBACK && sink.stopAsked()) {
        stopHere(sink);
    }
    return finishedResult(owner.get(), sink, result);
}

}  // namespace

const char* redirectProtocols(const std::string& address) {
    constexpr std::string_view HTTPS = "https://";
    const bool secure = address.size() >= HTTPS.size() &&
                        std::equal(HTTPS.begin(), HTTPS.end(), address.begin(), [](char a, char b) {
                            return a == std::tolower(static_cast<unsigned char>(b));
                        });
    return secure ? "https" : "http,https";
}

bool TransferProgress::onProgress(std::int64_t receivedTotal, std::int64_t nowMs,
                                  TransferPace pace) {
    const std::int64_t now = receivedTotal;
    const std::int64_t delta = now - lastReceived;
    if (delta > 0 || pace == TransferPace::HeldBack) {
        lastProgressMs = nowMs;
    }
    if (nowMs - lastProgressMs > stallLimitMs) {
        return false;
    }
    lastReceived = now;
    if (fileCounter != nullptr) {
        fileCounter->store(now);
    }
    // Also a negative change, so that a count that starts again (after a redirect)
    // takes back what it added.
    if (phaseCounter != nullptr) {
        phaseCounter->fetch_add(delta);
    }
    return true;
}

HttpConnection::HttpConnection(TransferEngine* engine) : sharedBy(engine) {}

HttpConnection::~HttpConnection() {
    curl_easy_cleanup(static_cast<CURL*>(handle));
}

void* HttpConnection::prepare() {
    if (handle == nullptr) {
        handle = curl_easy_init();
        return handle;
    }
    // Resets every option but keeps the open connections.
    curl_easy_reset(static_cast<CURL*>(handle));
    return handle;
}

ConnectionPool::ConnectionPool(std::int32_t size, TransferEngine* engine) {
    for (std::int32_t index = 0; index < size; ++index) {
        connections.push_back(std::make_unique<HttpConnection>(engine));
    }
}

void HttpTransfer::initialise() {
    curl_global_init(CURL_GLOBAL_ALL);
}

TransferResult HttpTransfer::downloadToMemory(const std::string& address, std::string& body,
                                              const TextLimits& limits, HttpConnection* connection,
                                              const TransferLimits& transferLimits) {
    TransferHandle owner(connection);
    CURL* handle = owner.get();
    if (handle == nullptr) {
        return {TransferOutcome::Failed};
    }
    BodySink sink{handle, &body};
    sink.maxBytes = static_cast<std::int64_t>(limits.maxBytes);
    TransferProgress progress{nullptr, nullptr, 0, transferClockMs(), transferLimits.stallLimitMs};
    setCommonOptions(handle, address, sink, progress, transferLimits);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.deadlineMs));
    const TransferResult result = perform(owner, sink);
    rethrowCaught(sink);
    return result;
}

TransferResult HttpTransfer::downloadToFile(std::string address, const std::wstring& target,
                                            const FileDownload& download) {
    TransferHandle owner(download.connection);
    CURL* handle = owner.get();
    if (handle == nullptr) {
        return {TransferOutcome::Failed, TransferFault::NoHandle};
    }
    address = replaceAll(address, " ", "%20");
    std::FILE* file = openTarget(target, download.resumeFrom);
    if (file == nullptr) {
        return {TransferOutcome::TargetNotWritable, TransferFault::TargetNotOpened, errno};
    }
    BodySink sink{handle, nullptr, file, download.maxBytes};
    sink.onStored = &download.onStored;
    std::string ownHeld;
    sink.held = download.connection != nullptr ? &download.connection->heldBody() : &ownHeld;
    sink.held->clear();
    sink.held->reserve(static_cast<std::size_t>(download.holdBytes));
    sink.holdBytes = download.holdBytes;
    sink.holdUntilMs = transferClockMs() + download.limits.bodyHoldMs;
    TransferProgress progress{download.fileCounter, download.phaseCounter, 0, transferClockMs(),
                              download.limits.stallLimitMs};
    sink.rateLimit = download.limits.rateLimit.get();
    setCommonOptions(handle, address, sink, progress, download.limits);
    // Larger reads from the connection mean fewer calls, writes and digest steps.
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, FILE_BUFFER_BYTES);
    if (download.resumeFrom > 0) {
        setResumeOptions(handle, sink, download.resumeFrom);
    }
    TransferResult result = perform(owner, sink);
    // A body that cannot be flushed to the disk was not written.
    if (std::fclose(file) != 0 && result.succeeded()) {
        result.outcome = TransferOutcome::WriteFailed;
    }
    rethrowCaught(sink);
    return result;
}

TransferResult HttpTransfer::downloadRange(std::string address, const RangeDownload& download) {
    TransferHandle owner(download.connection);
    CURL* handle = owner.get();
    if (handle == nullptr) {
        return {TransferOutcome::Failed, TransferFault::NoHandle};
    }
    const ByteRange& range = download.range;
    const std::string asked = std::to_string(range.first) + "-" + std::to_string(range.last);
    BodySink sink{handle, nullptr, nullptr, range.length()};
    sink.onStored = &download.onStored;
    sink.wantedRange = "bytes " + asked + "/" + std::to_string(download.wholeSize);
    TransferProgress progress{nullptr, download.phaseCounter, 0, transferClockMs(),
                              download.limits.stallLimitMs};
    sink.rateLimit = download.limits.rateLimit.get();
    setCommonOptions(handle, replaceAll(address, " ", "%20"), sink, progress, download.limits);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, FILE_BUFFER_BYTES);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &sink);
    curl_easy_setopt(handle, CURLOPT_RANGE, asked.c_str());
    TransferResult result = perform(owner, sink);
    // An answer that ends early but says it is whole is still short.
    if (result.succeeded() && sink.received != range.length()) {
        result.outcome = TransferOutcome::Failed;
    }
    rethrowCaught(sink);
    return result;
}
