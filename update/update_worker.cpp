#include "update/update_worker.h"

void updateWorker(Updater& updater, std::string serverAddress, SelfUpdate selfUpdate) {
    updater.runUpdate(std::move(serverAddress), selfUpdate);
}

void UpdateWorker::start(FullCheck fullCheck) {
    updater.status.fullCheck.store(fullCheck == FullCheck::Yes);
    join();
    workerThread = std::thread(updateWorker, std::ref(updater), serverAddress, selfUpdate);
}

void UpdateWorker::join() {
    if (workerThread.joinable()) {
        workerThread.join();
    }
}
