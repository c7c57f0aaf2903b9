#include "update/update_worker.h"

void updateWorker(Updater& updater, std::string serverAddress, SelfUpdate selfUpdate) {
    updater.runUpdate(std::move(serverAddress), selfUpdate);
}

void UpdateWorker::start(FullCheck fullCheck) {
    // The previous run reads the flag until it ends.
    join();
    updater.status.fullCheck.store(fullCheck == FullCheck::Yes);
    workerThread = std::thread(updateWorker, std::ref(updater), serverAddress, selfUpdate);
}

void UpdateWorker::join() {
    if (workerThread.joinable()) {
        workerThread.join();
    }
}
