/*
 * Runs updates on a worker thread, one after another, while `running`, guarded by `runMutex`,
 * tells waiters whether one is still going.
 */
#include "update/update_worker.h"

void updateWorker(Updater& updater, std::string serverAddress, SelfUpdate selfUpdate) {
    updater.runUpdate(std::move(serverAddress), selfUpdate);
}

void UpdateWorker::start(FullCheck fullCheck) {
    // The previous run reads the flag until it ends.
    join();
    updater.status.fullCheck.store(fullCheck == FullCheck::Yes);
    {
        std::lock_guard lock(runMutex);
        // Set before the thread exists, so a waitForEnd right after start cannot take the new run
        // for ended.
        running = true;
    }
    workerThread = std::thread([this] {
        updateWorker(updater, serverAddress, selfUpdate);
        std::lock_guard lock(runMutex);
        running = false;
        runEnded.notify_all();
    });
}

void UpdateWorker::join() {
    if (workerThread.joinable()) {
        workerThread.join();
    }
}

bool UpdateWorker::waitForEnd(std::chrono::milliseconds timeout) {
    std::unique_lock lock(runMutex);
    // Tests the condition before sleeping, so with no run it returns true at once.
    return runEnded.wait_for(lock, timeout, [this] { return !running; });
}
