// Starting update runs on a worker thread, one at a time. The window and the
// operator tool start their runs through this.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "update/updater.h"

// The body of the worker thread: one run against `serverAddress`.
void updateWorker(Updater& updater, std::string serverAddress, SelfUpdate selfUpdate);

enum class FullCheck { No, Yes };

class UpdateWorker {
public:
    UpdateWorker(Updater& updater, std::string serverAddress, SelfUpdate selfUpdate)
        : updater(updater), serverAddress(std::move(serverAddress)), selfUpdate(selfUpdate) {}
    UpdateWorker(const UpdateWorker&) = delete;
    UpdateWorker& operator=(const UpdateWorker&) = delete;
    ~UpdateWorker() { join(); }

    // Waits for an earlier run to end, asks for a full check or not, and starts a new
    // run. Throws std::system_error when no thread can be started.
    void start(FullCheck fullCheck);

    // Waits for the current run, if any, to end.
    void join();

    // Waits at most `timeout` for the current run to end; true when no run is going
    // on. Lets a caller that shows progress at intervals see the end at once.
    bool waitForEnd(std::chrono::milliseconds timeout);

private:
    Updater& updater;
    std::string serverAddress;
    SelfUpdate selfUpdate;
    std::thread workerThread;
    std::mutex runMutex;
    std::condition_variable runEnded;
    bool running = false;
};
