// What the bottom panel's progress bars say: the transfer speed measured from the
// item counter, and the labels composed from the updater's counters.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "update/status/update_status.h"

// Transfer speed in MB/s (1 MB = 1,048,576 bytes), sampled at most every 500 ms
// from the current item's byte counter, with a history of the last 100 speeds.
class SpeedMeter {
public:
    static constexpr std::int64_t SAMPLE_INTERVAL_MS = 500;
    static constexpr std::size_t HISTORY = 100;

    // A new run: the next refresh takes a sample at once. The history is kept, so
    // earlier speeds still count until newer ones push them out.
    void restart();
    // Takes a sample when the interval has passed; a counter that went down (a new
    // item started) gives no speed.
    void sample(std::int64_t fileBytesDone, std::int64_t nowMs);

    double currentSpeed() const { return speed; }
    const std::deque<double>& samples() const { return history; }

private:
    std::int64_t lastSampleMs = 0;
    std::int64_t lastSampleBytes = 0;
    double speed = 0.0;
    std::deque<double> history;
};

// The item's name as the upper bar shows it: no directories, and a name longer than
// 25 characters as "..." and its last 25.
std::wstring shortFileName(const std::wstring& currentFile);

// The upper bar's label in the states that have one (launcher download, check,
// file downloads); nothing in any other state.
std::optional<std::wstring> upperBarLabel(UpdateState state, const std::wstring& currentFile,
                                          double speed);

// "File n of N (done of total MB, m minutes remaining)".
std::wstring lowerBarLabel(std::int32_t filesDone, std::int32_t filesTotal, std::int64_t bytesDone,
                           std::int64_t bytesTotal, const std::deque<double>& speedSamples);
