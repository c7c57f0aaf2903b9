// The first small request to each mirror of a run: how long each takes to answer, asked
// of all at once in the background while the run reads its list and checks the local
// files, and settled before the first download.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

class MirrorSet;

// How long a mirror may take to answer before the run counts it as not answering.
constexpr std::chrono::milliseconds MIRROR_PROBE_WAIT{3000};

class MirrorProbe {
public:
    // Asks each mirror of `mirrors` from `firstUnasked` on for the manifest at its patch
    // folder (`patchRoots`, in the set's order) and records each answer in the set; the
    // mirrors before it were asked already.
    MirrorProbe(MirrorSet& mirrors, const std::vector<std::string>& patchRoots,
                std::size_t firstUnasked, std::chrono::milliseconds wait);
    // Waits for the answers that are still out, at most `wait` from the start.
    ~MirrorProbe();
    MirrorProbe(const MirrorProbe&) = delete;
    MirrorProbe& operator=(const MirrorProbe&) = delete;

    // Waits for every answer (or the end of its wait); the set knows them all then.
    void settle();

private:
    std::vector<std::thread> askers;
};
