// The first question to each mirror of a run: how fast it delivers the start of a real
// file of the version, asked of all at once in the background while the run checks the
// local files. A mirror that answers at once but sends at a crawl shows it here, before
// it is given a file.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class MirrorSet;

// The copy of the version whose start each mirror is asked for: its address relative to
// the version folder and its size.
struct ProbeSample {
    std::string copy;
    std::int64_t size = 0;
};

// How long a mirror may take to answer before the run counts it as not answering.
constexpr std::chrono::milliseconds MIRROR_PROBE_WAIT{3000};
// How much of the sample file a probe asks for: enough to show the mirror's rate.
constexpr std::int64_t PROBE_BYTES = 256 * 1024;

class MirrorProbe {
public:
    // Asks each mirror of `mirrors` for the first PROBE_BYTES of `sample` (all of it
    // when it is smaller), each within `wait`, and records in the set what it delivered
    // in what time.
    MirrorProbe(MirrorSet& mirrors, ProbeSample sample, std::chrono::milliseconds wait);
    // Ends the questions still out and waits for their threads.
    ~MirrorProbe();
    MirrorProbe(const MirrorProbe&) = delete;
    MirrorProbe& operator=(const MirrorProbe&) = delete;

    // Waits until one mirror delivered its sample or every question ended, at most
    // `wait` from the start. The questions still out go on in the background; their
    // mirrors are given files only once they delivered.
    void settle();

private:
    void ask(std::size_t mirror, const std::string& address);

    MirrorSet& mirrors;
    const ProbeSample sample;
    const std::chrono::milliseconds wait;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::atomic<bool> ended{false};
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t out = 0;
    bool anyDelivered = false;
    std::vector<std::thread> askers;
};
