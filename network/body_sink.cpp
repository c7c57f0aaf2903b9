#include "network/body_sink.h"

#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>

#include "network/transfer_clock.h"

namespace {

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

}  // namespace

bool BodySink::otherRange() const {
    if (wantedRange.empty() && !resuming) {
        return false;
    }
    if (contentType.starts_with(MULTIPART_TYPE)) {
        return true;
    }
    return wantedRange.empty() ? !restOfFileFrom(contentRange, resumeFrom)
                               : contentRange != wantedRange;
}

void stopHere(BodySink& sink) {
    sink.cause = sink.writeHeld() ? TransferOutcome::Stopped : TransferOutcome::WriteFailed;
}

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

void rethrowCaught(const BodySink& sink) {
    if (sink.thrown) {
        std::rethrow_exception(sink.thrown);
    }
}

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
