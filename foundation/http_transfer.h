// Blocking HTTP GET downloads from the update server, into memory or into a file.
// A download succeeds only when the transfer completed and the final status is 200
// (redirects are followed); one that receives nothing for longer than the stall limit
// is given up. Each download uses its own connection. Only the update worker calls
// these, one transfer at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// How long a transfer may go without receiving a byte before it is given up.
constexpr std::int64_t STALL_LIMIT_MS = 60000;

// The progress of one transfer, kept by the transfer and fed by the library.
struct TransferProgress {
    // Receives the body bytes received so far in this transfer; may be none.
    std::atomic<std::int32_t>* fileCounter = nullptr;
    // Accumulates every growth (or shrinking) of the received count; may be none.
    std::atomic<std::int32_t>* phaseCounter = nullptr;
    std::int32_t lastReceived = 0;
    // Wall-clock time of the last growth of the received count.
    std::int64_t lastProgressMs = 0;

    // Takes the received total at the wall-clock time `nowMs` and publishes it to the
    // counters. False when nothing arrived for longer than the stall limit: then the
    // transfer is to be aborted and nothing is published.
    bool onProgress(std::int64_t receivedTotal, std::int64_t nowMs);
};

class HttpTransfer {
public:
    // Prepares the library for the whole process; call once before the first download.
    static void initialise();

    // Appends the response body at `address` to `body`. The address is used as given.
    static bool downloadToMemory(std::string address, std::string& body);

    // Writes the response body at `address` into `target` (truncated first), creating
    // the target's missing directories. Spaces in the address are sent as "%20". On
    // failure the target keeps whatever arrived, an error page included.
    static bool downloadToFile(std::string address, std::wstring target,
                               std::atomic<std::int32_t>* fileCounter,
                               std::atomic<std::int32_t>* phaseCounter);

    // After a failed downloadToFile: true when it failed because the target could not
    // be opened for writing, false for any other failure. A success leaves it as it is.
    static std::atomic<bool> localWriteFailed;

    // The stall limit in force. Tests shorten it; the product keeps STALL_LIMIT_MS.
    static std::atomic<std::int64_t> stallLimitMs;
};
