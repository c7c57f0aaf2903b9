// The one record shared between the update worker and the window.
//
// Who writes and who reads:
// - The worker thread writes the counters, `state`, `reportPending` (false -> true)
//   and all five texts; no other thread writes a text.
// - The user-interface thread writes `fullCheck` while no worker runs, before it
//   starts one, and `reportContinue`; it clears `reportPending` when the user
//   answers a report.
// - The worker clears `reportContinue` before it publishes a report; the window writes
//   the answer only while a report is pending, so the two never write it at once.
// - The user-interface thread reads everything once per frame.
// - The thread that started the run (the window's, or the tool's on a signal) sets
//   `stopRequested`; every part of the run reads it and ends soon, keeping downloads.
// - `runLog` is opened before the first run starts; any thread of a run notes to it.
// Counters, flags and the state are atomic; a text is replaced and copied as a whole
// under the single `textMutex`, which is never held across a transfer, a file
// operation or a wait. `reportText` is published before `reportPending` is set, and
// `reportContinue` before `reportPending` is cleared (release stores, acquire loads).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "update/status/run_log.h"

// Where an update run stands. Codes 7 and above are final: the run has ended.
enum class UpdateState : std::int32_t {
    Initializing = 0,
    ReadingInstalledVersion = 1,
    CheckingForUpdates = 2,
    UpdatingLauncher = 3,
    DownloadingPatchInfo = 4,
    CheckingFiles = 5,
    UpdatingFiles = 6,
    Finished = 7,
    ServerUnreachable = 8,
    PatchInfoFailed = 9,
    CheckFailed = 10,
    DownloadFailed = 11,
    LocalFilesFailed = 12,
};

inline bool isFinal(UpdateState state) {
    return state >= UpdateState::Finished;
}

// A wide text that one thread replaces while another copies it, guarded by the
// mutex of the record it belongs to.
class SharedText {
public:
    SharedText(std::mutex& mutex, std::wstring initial = {})
        : mutex(mutex), text(std::move(initial)) {}
    SharedText(const SharedText&) = delete;
    SharedText& operator=(const SharedText&) = delete;

    void set(std::wstring value) {
        std::lock_guard lock(mutex);
        text.swap(value);
    }
    std::wstring get() const {
        std::lock_guard lock(mutex);
        return text;
    }
    bool isEmpty() const {
        std::lock_guard lock(mutex);
        return text.empty();
    }

private:
    std::mutex& mutex;
    std::wstring text;
};

struct UpdateStatus {
    std::mutex textMutex;

    // Byte counts are 64-bit, so files and phases of any size are shown right.
    std::atomic<std::int64_t> fileBytesDone{0};
    std::atomic<std::int64_t> fileBytesTotal{0};
    std::atomic<std::int32_t> filesDone{0};
    std::atomic<std::int32_t> filesTotal{0};
    std::atomic<std::int64_t> bytesDone{0};
    std::atomic<std::int64_t> bytesTotal{0};
    // What fetching only the changed chunks of files spared of their whole copies.
    std::atomic<std::int64_t> bytesSaved{0};
    SharedText currentFile{textMutex};
    SharedText statusText{textMutex, L"Initializing..."};
    SharedText headerText{textMutex};
    SharedText newsText{textMutex};
    std::atomic<bool> reportPending{false};
    std::atomic<bool> reportContinue{false};
    SharedText reportText{textMutex};
    std::atomic<bool> fullCheck{false};
    std::atomic<UpdateState> state{UpdateState::Initializing};
    std::atomic<bool> stopRequested{false};
    RunLog runLog;

    // Stores a step's state, then its status line.
    void enter(UpdateState newState, std::wstring text) {
        state.store(newState);
        statusText.set(std::move(text));
    }
};
