#include "network/http_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "foundation/paths.h"
#include "network/body_sink.h"
#include "network/proxy_setting.h"
#include "network/transfer_engine.h"
#include "platform/durable_file.h"

namespace {

constexpr long FILE_BUFFER_BYTES = 256 * 1024;
constexpr long HTTP_RANGE_NOT_SATISFIABLE = 416;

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
