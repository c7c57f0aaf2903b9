// The commits of a download phase: staged files that are complete and checked are
// flushed to stable storage in batches and only then renamed over their targets.
// One flush of a batch costs about what the flush of one file does, so a phase of
// many small files is not slowed down by a disk write for each.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "update/game_dir/staging.h"

// A batch closes when it holds this many files or when its first file has waited this
// long, and when the phase ends. Files handed over while a full batch is still waiting
// wait for it to be taken, so at most two batches are held; none keeps a file open.
constexpr std::size_t COMMIT_BATCH_FILES = 256;
constexpr std::chrono::milliseconds COMMIT_BATCH_TIME{40};

// Commits staged files on a thread of its own; any thread may hand files over.
class CommitBatches {
public:
    // Called on the committing thread for each file handed over, in the order of its
    // batch, once it replaced its `target` or could not be flushed or put in place.
    // Its staging files are gone by then, so that a later entry for the same file may
    // make its own.
    using Committed =
        std::function<void(std::size_t index, const std::wstring& target, CommitResult result)>;

    explicit CommitBatches(Committed committed);
    // Commits what waits and stops.
    ~CommitBatches();
    CommitBatches(const CommitBatches&) = delete;
    CommitBatches& operator=(const CommitBatches&) = delete;

    // Starts the committing thread; when the system cannot start one, each file is
    // committed at once by the thread that hands it over.
    void start();
    // Hands over a staged file whose unpacked file is complete and closed.
    void add(std::size_t index, std::unique_ptr<StagedFile> staged);
    // Commits what waits and stops the committing thread.
    void finish();

private:
    struct Waiting {
        std::size_t index = 0;
        std::unique_ptr<StagedFile> staged;
    };

    void commitLoop();
    void commit(std::vector<Waiting> batch);

    Committed committed;
    std::mutex mutex;  // guards everything below but the thread
    std::condition_variable changed;
    std::vector<Waiting> waiting;
    std::chrono::steady_clock::time_point firstAdded;
    bool ending = false;
    std::thread thread;
};
