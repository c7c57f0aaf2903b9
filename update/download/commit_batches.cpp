/*
 * Files handed to `add` gather in `waiting` until the committing thread takes them as one batch,
 * flushes them together and reports each through the callback. One mutex and one condition
 * variable serve both directions: adders wait for room, the loop waits for work. The lock is let
 * go during the flush and the renames, so the next batch can fill meanwhile.
 */
#include "update/download/commit_batches.h"

#include <system_error>
#include <utility>

#include "platform/durable_file.h"

CommitBatches::CommitBatches(Committed committed) : committed(std::move(committed)) {}

CommitBatches::~CommitBatches() {
    finish();
}

void CommitBatches::start() {
    try {
        thread = std::thread([this] { commitLoop(); });
    } catch (const std::system_error&) {
        // Each file is then committed by the thread that hands it over.
    }
}

void CommitBatches::add(std::size_t index, std::unique_ptr<StagedFile> staged) {
    std::unique_lock lock(mutex);
    if (!thread.joinable()) {
        std::vector<Waiting> batch;
        batch.push_back({index, std::move(staged)});
        lock.unlock();
        commit(std::move(batch));
        return;
    }
    changed.wait(lock, [this] { return waiting.size() < COMMIT_BATCH_FILES; });
    // Only the first file of a batch sets the deadline: with files added at 0 and 30 ms, both are
    // due at 40 ms, not 70.
    if (waiting.empty()) {
        firstAdded = std::chrono::steady_clock::now();
    }
    waiting.push_back({index, std::move(staged)});
    changed.notify_all();
}

void CommitBatches::finish() {
    {
        std::lock_guard lock(mutex);
        ending = true;
    }
    changed.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
}

void CommitBatches::commitLoop() {
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return ending || !waiting.empty(); });
        // Empty here means `ending` is set, so files still waiting at the end are committed before
        // the loop returns.
        if (waiting.empty()) {
            return;
        }
        changed.wait_until(lock, firstAdded + COMMIT_BATCH_TIME,
                           [this] { return ending || waiting.size() >= COMMIT_BATCH_FILES; });
        std::vector<Waiting> batch = std::exchange(waiting, {});
        // Wakes adders held back by a full batch, as `waiting` is empty again.
        changed.notify_all();
        lock.unlock();
        commit(std::move(batch));
        lock.lock();
    }
}

// One flush covers the batch; only a file it covered replaces its target.
void CommitBatches::commit(std::vector<Waiting> batch) {
    std::vector<std::wstring> paths;
    for (const Waiting& file : batch) {
        paths.push_back(file.staged->unpacked());
    }
    const std::vector<bool> flushed = platform::flushClosedFiles(paths);
    for (std::size_t at = 0; at < batch.size(); ++at) {
        const CommitResult result =
            flushed[at] ? batch[at].staged->commit() : CommitResult::NotFlushed;
        // Copied out first, because the staged file is destroyed before the callback runs.
        const std::wstring target = batch[at].staged->target();
        batch[at].staged.reset();
        committed(batch[at].index, target, result);
    }
}
