// The transfer engine of an update run: one thread drives the library's multi handle,
// so that the run's downloads from a server that speaks HTTP/2 share one connection as
// streams of it. The workers keep their blocking calls: a worker hands its prepared
// transfer handle to the engine and then receives, on its own thread, every header line
// and body piece in order, so that unpacking and hashing stay spread over the workers.
// Each transfer's hand-over holds at most HAND_OVER_BYTES; a stream whose worker falls
// behind is paused until the worker has taken what waits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// How often an engine that a stop can end looks at it while the network is quiet.
constexpr int STOP_LOOK_MS = 100;
// What one transfer may have waiting between the engine and its worker.
constexpr std::size_t HAND_OVER_BYTES = 256 * 1024;
// The most streams the engine runs at once on one connection: as many as common servers
// allow a client (nginx's default), so that many small files cost one round trip in
// that many rather than one each.
constexpr std::int32_t ENGINE_STREAMS = 128;
// The most connections the engine keeps to one server: a server that speaks HTTP/1.1
// gets as many as a run without the engine opens by default.
constexpr std::int32_t ENGINE_CONNECTIONS_PER_SERVER = 8;

// Where the pieces of one transfer go, on its worker's thread. The functions take and
// return as the library's write and header functions do: a return other than the
// size given ends the transfer.
struct HandOverFeed {
    using Callback = std::size_t (*)(char* data, std::size_t one, std::size_t count, void* context);
    Callback body = nullptr;
    void* bodyContext = nullptr;
    // May be null: header lines are then not handed on.
    Callback header = nullptr;
    void* headerContext = nullptr;
    // Set to the answer's status before each body piece is fed.
    long* status = nullptr;
    // When `timerMs` (transferClockMs) passes, `onTimer` runs once on the worker; false
    // from it ends the transfer as if a piece had been refused.
    std::int64_t timerMs = 0;
    std::function<bool()> onTimer;
    // May be null: set while the engine holds the stream paused for the worker, so that
    // the transfer's time rules do not count it as a stall.
    std::atomic<bool>* heldBack = nullptr;
};

// One piece of an answer, as the library gave it to the engine.
struct HandOverPiece {
    bool header = false;
    long status = 0;
    std::string bytes;
};

// The doorway between the engine thread and the worker of one transfer. Every field is
// guarded by `mutex`; `handle` is set before the transfer is handed over.
struct HandOver {
    void* handle = nullptr;
    bool wantsHeaders = false;
    std::atomic<bool>* heldBack = nullptr;  // the feed's, written by the engine thread only
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<HandOverPiece> pieces;
    std::size_t queuedBytes = 0;
    bool paused = false;       // the engine paused the stream: the hand-over was full
    bool resumeAsked = false;  // the worker took what waited and wants the rest
    bool aborted = false;      // the worker refused a piece: the engine drops the stream
    bool done = false;         // the engine is finished with the handle
    int result = 0;            // the library's result of the transfer, once done
};

class TransferEngine {
public:
    // Once `stop` is set (may be none), the engine ends every transfer it holds within
    // STOP_LOOK_MS, as if their progress functions had ended them.
    explicit TransferEngine(const std::atomic<bool>* stop = nullptr);
    // Stops the engine thread; no transfer may still run.
    ~TransferEngine();
    TransferEngine(const TransferEngine&) = delete;
    TransferEngine& operator=(const TransferEngine&) = delete;

    // False when the library or the system could not give the engine what it needs;
    // then nothing may be handed to it.
    bool running() const { return thread.joinable(); }

    // Runs the prepared transfer `handle` on the engine and feeds what arrives to
    // `feed` on this thread until it ends; returns the library's result code. The
    // handle's write and header functions are replaced by the engine's.
    int perform(void* handle, const HandOverFeed& feed);

private:
    int receive(HandOver& transfer, const HandOverFeed& feed);
    int abort(HandOver& transfer);
    void loop();
    bool admit();
    void serviceActive();
    void collectFinished();
    void dropAllOnStop();
    void wake();

    void* multi = nullptr;
    const std::atomic<bool>* stop;
    std::mutex mutex;  // guards incoming and stopping
    std::vector<HandOver*> incoming;
    bool stopping = false;
    std::vector<HandOver*> active;  // the engine thread's own
    std::thread thread;
};
