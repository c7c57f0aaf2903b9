// The receiving end of one HTTP transfer: where its body goes, which answer it takes,
// and why our side ended it. The library's callbacks below work on it; only the
// transfer code (http_transfer.cpp) uses this unit.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>

#include "network/http_transfer.h"
#include "network/rate_limit.h"

constexpr long HTTP_OK = 200;
constexpr long HTTP_PARTIAL_CONTENT = 206;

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
    bool otherRange() const;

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

// Ends the transfer because the run stops: what a file held is written first, so that
// the next run continues from there. Runs on the thread that takes the body.
void stopHere(BodySink& sink);

// The library's write function. A return value other than `count` makes the library end
// the transfer with an error. Nothing is thrown through the library: what our side
// throws ends the transfer and is thrown again once the library let go of it
// (rethrowCaught).
std::size_t storeBody(char* data, std::size_t one, std::size_t count, void* context);

// Throws again what a callback of the transfer caught, now that the library is done
// with it.
void rethrowCaught(const BodySink& sink);

// The library's header function: keeps the headers that tell which bytes an answer
// holds.
std::size_t readHeader(char* data, std::size_t one, std::size_t count, void* context);

// The library's progress function: writes a held body in time, ends the transfer on a
// stop or a stall. On an engine it runs on the engine thread, and a stop is then left to
// the worker.
int progressCallback(void* context, curl_off_t, curl_off_t received, curl_off_t, curl_off_t);
