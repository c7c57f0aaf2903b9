#include "network/transfer_engine.h"
#include "network/transfer_clock.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

namespace {

// The longest the engine waits for the network before it looks at its transfers again;
// the library wakes it sooner for its own timers and the workers for theirs.
constexpr int POLL_MS = 1000;

// The engine thread's write function: queues the piece for the worker, or pauses the
// stream while the hand-over is full.
std::size_t takeBody(char* data, std::size_t one, std::size_t count, void* context) {
    auto& transfer = *static_cast<HandOver*>(context);
    const std::size_t size = one * count;
    long status = 0;
    curl_easy_getinfo(static_cast<CURL*>(transfer.handle), CURLINFO_RESPONSE_CODE, &status);
    const std::lock_guard lock(transfer.mutex);
    if (transfer.aborted) {
        return 0;
    }
    if (transfer.queuedBytes > 0 && transfer.queuedBytes + size > HAND_OVER_BYTES) {
        transfer.paused = true;
        if (transfer.heldBack != nullptr) {
            transfer.heldBack->store(true);
        }
        return CURL_WRITEFUNC_PAUSE;
    }
    transfer.pieces.push_back({false, status, std::string(data, size)});
    transfer.queuedBytes += size;
    transfer.changed.notify_one();
    return size;
}

// The engine thread's header function: queues header lines for a worker that wants them.
// The worker is not woken for them: they matter with the body that follows or the end
// of the transfer, which wake it, and an answer has a dozen of them.
std::size_t takeHeader(char* data, std::size_t one, std::size_t count, void* context) {
    auto& transfer = *static_cast<HandOver*>(context);
    const std::size_t size = one * count;
    const std::lock_guard lock(transfer.mutex);
    if (transfer.wantsHeaders && !transfer.aborted) {
        transfer.pieces.push_back({true, 0, std::string(data, size)});
    }
    return size;
}

void finish(HandOver& transfer, int result) {
    const std::lock_guard lock(transfer.mutex);
    transfer.done = true;
    transfer.result = result;
    transfer.changed.notify_all();
}

// Waits until pieces arrived, the transfer ended, or the worker's timer is due.
void waitForPieces(HandOver& transfer, std::unique_lock<std::mutex>& lock, std::int64_t timerMs) {
    const auto ready = [&] { return !transfer.pieces.empty() || transfer.done; };
    if (timerMs == 0) {
        transfer.changed.wait(lock, ready);
        return;
    }
    const std::chrono::steady_clock::time_point due{std::chrono::milliseconds(timerMs)};
    transfer.changed.wait_until(lock, due, ready);
}

// Feeds the pieces in order; false when the worker's side refused one.
bool feedPieces(std::deque<HandOverPiece>& pieces, const HandOverFeed& feed) {
    for (HandOverPiece& piece : pieces) {
        if (!piece.header) {
            *feed.status = piece.status;
        }
        const auto callback = piece.header ? feed.header : feed.body;
        void* context = piece.header ? feed.headerContext : feed.bodyContext;
        if (callback(piece.bytes.data(), 1, piece.bytes.size(), context) != piece.bytes.size()) {
            return false;
        }
    }
    return true;
}

}  // namespace

TransferEngine::TransferEngine(const std::atomic<bool>* stop)
    : multi(curl_multi_init()), stop(stop) {
    if (multi == nullptr) {
        return;
    }
    curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    // Above the library's own default, which would open a second connection for the rest.
    curl_multi_setopt(multi, CURLMOPT_MAX_CONCURRENT_STREAMS, static_cast<long>(ENGINE_STREAMS));
    // Without a bound, a server that ends its connection after so many requests (nginx
    // after 1000) would be met with a new connection for every stream that was waiting.
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS,
                      static_cast<long>(ENGINE_CONNECTIONS_PER_SERVER));
    try {
        thread = std::thread([this] { loop(); });
    } catch (const std::system_error&) {
        // Without its thread the engine takes no transfers; running() says so.
    }
}

TransferEngine::~TransferEngine() {
    if (running()) {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        wake();
        thread.join();
    }
    curl_multi_cleanup(multi);
}

int TransferEngine::perform(void* handle, const HandOverFeed& feed) {
    HandOver transfer;
    transfer.handle = handle;
    transfer.wantsHeaders = feed.header != nullptr;
    transfer.heldBack = feed.heldBack;
    CURL* easy = static_cast<CURL*>(handle);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, takeBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, takeHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    // A new stream waits for the shared connection rather than opening one of its own.
    curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
    {
        const std::lock_guard lock(mutex);
        incoming.push_back(&transfer);
    }
    wake();
    return receive(transfer, feed);
}

// The worker's side of the doorway: takes what waits, lets a paused stream go on, and
// feeds the pieces outside the lock.
int TransferEngine::receive(HandOver& transfer, const HandOverFeed& feed) {
    std::int64_t timerMs = feed.onTimer ? feed.timerMs : 0;
    std::deque<HandOverPiece> taken;
    for (;;) {
        bool resume = false;
        {
            std::unique_lock lock(transfer.mutex);
            waitForPieces(transfer, lock, timerMs);
            if (transfer.pieces.empty() && transfer.done) {
                return transfer.result;
            }
            taken.swap(transfer.pieces);
            transfer.queuedBytes = 0;
            resume = std::exchange(transfer.paused, false);
            transfer.resumeAsked = transfer.resumeAsked || resume;
        }
        if (resume) {
            wake();
        }
        bool fed = feedPieces(taken, feed);
        taken.clear();
        if (fed && timerMs != 0 && transferClockMs() >= timerMs) {
            timerMs = 0;
            fed = feed.onTimer();
        }
        if (!fed) {
            return abort(transfer);
        }
    }
}

// Has the engine drop the stream, and waits until it let go of the handle.
int TransferEngine::abort(HandOver& transfer) {
    {
        const std::lock_guard lock(transfer.mutex);
        transfer.aborted = true;
    }
    wake();
    std::unique_lock lock(transfer.mutex);
    transfer.changed.wait(lock, [&] { return transfer.done; });
    return CURLE_WRITE_ERROR;
}

void TransferEngine::loop() {
    const int pollMs = stop != nullptr ? STOP_LOOK_MS : POLL_MS;
    while (admit()) {
        dropAllOnStop();
        serviceActive();
        int running = 0;
        curl_multi_perform(multi, &running);
        collectFinished();
        curl_multi_poll(multi, nullptr, 0, pollMs, nullptr);
    }
}

// After a stop, ends every transfer at once: a stream paused for its worker, or one
// the network keeps quiet, would otherwise wait for its next progress step.
void TransferEngine::dropAllOnStop() {
    if (stop == nullptr || !stop->load()) {
        return;
    }
    for (HandOver* transfer : active) {
        curl_multi_remove_handle(multi, static_cast<CURL*>(transfer->handle));
        finish(*transfer, CURLE_ABORTED_BY_CALLBACK);
    }
    active.clear();
}

// Adds the transfers handed over since the last look; false once the engine stops.
bool TransferEngine::admit() {
    std::vector<HandOver*> taken;
    bool stop = false;
    {
        const std::lock_guard lock(mutex);
        taken.swap(incoming);
        stop = stopping;
    }
    for (HandOver* transfer : taken) {
        if (curl_multi_add_handle(multi, static_cast<CURL*>(transfer->handle)) != CURLM_OK) {
            finish(*transfer, CURLE_FAILED_INIT);
            continue;
        }
        active.push_back(transfer);
    }
    return !stop;
}

// Lets paused streams go on whose workers took what waited, and drops those whose
// workers refused a piece.
void TransferEngine::serviceActive() {
    for (std::size_t index = 0; index < active.size();) {
        HandOver& transfer = *active[index];
        bool resume = false;
        bool aborted = false;
        {
            const std::lock_guard lock(transfer.mutex);
            resume = std::exchange(transfer.resumeAsked, false);
            aborted = transfer.aborted;
        }
        if (aborted) {
            curl_multi_remove_handle(multi, static_cast<CURL*>(transfer.handle));
            active.erase(active.begin() + static_cast<std::ptrdiff_t>(index));
            finish(transfer, CURLE_WRITE_ERROR);
            continue;
        }
        if (resume) {
            if (transfer.heldBack != nullptr) {
                transfer.heldBack->store(false);
            }
            curl_easy_pause(static_cast<CURL*>(transfer.handle), CURLPAUSE_CONT);
        }
        ++index;
    }
}

void TransferEngine::collectFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        CURL* easy = message->easy_handle;
        const CURLcode result = message->data.result;
        char* owner = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &owner);
        auto* transfer = reinterpret_cast<HandOver*>(owner);
        curl_multi_remove_handle(multi, easy);
        active.erase(std::remove(active.begin(), active.end(), transfer), active.end());
        finish(*transfer, result);
    }
}

void TransferEngine::wake() {
    curl_multi_wakeup(multi);
}
