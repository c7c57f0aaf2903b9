/*
 * Measures how fast the current item arrives and words the two progress bars. SpeedMeter turns a
 * growing byte counter into a latest speed, the form the upper bar's label takes, and a history,
 * from which the lower bar's label estimates the time left. The meter keeps its state between
 * calls, while the label functions work only from their arguments.
 */
#include "app/progress_labels.h"

#include <cstdio>
#include <numeric>

#include "foundation/paths.h"
#include "ui/geometry.h"

namespace {

constexpr std::size_t SHOWN_NAME_LENGTH = 25;
constexpr double BYTES_TO_MEGABYTES = 1.0 / 1048576.0;

}  // namespace

void SpeedMeter::restart() {
    lastSampleMs = 0;
    lastSampleBytes = 0;
    speed = 0.0;
}

void SpeedMeter::sample(std::int64_t fileBytesDone, std::int64_t nowMs) {
    // A gap of exactly 500 ms is still too short; 501 ms is enough.
    if (nowMs - lastSampleMs <= SAMPLE_INTERVAL_MS) {
        return;
    }
    const std::int64_t previousMs = lastSampleMs;
    lastSampleMs = nowMs;
    // An unchanged or lower counter adds nothing to the history and leaves the last speed
    // standing, yet time and bytes still move on, so the next sample measures from here. For
    // example, 3,145,728 more bytes after 1000 ms give 3.0 MB/s.
    if (fileBytesDone > lastSampleBytes) {
        const double seconds = static_cast<double>(nowMs - previousMs) / 1000.0;
        speed = static_cast<double>(fileBytesDone - lastSampleBytes) / seconds * BYTES_TO_MEGABYTES;
        history.push_back(speed);
        if (history.size() > HISTORY) {
            history.pop_front();
        }
    }
    lastSampleBytes = fileBytesDone;
}

std::wstring shortFileName(const std::wstring& currentFile) {
    std::wstring name = fileNameOf(currentFile);
    if (name.size() <= SHOWN_NAME_LENGTH) {
        return name;
    }
    // A name of 30 characters loses its first 5 and is shown with 28, dots included.
    return L"..." + name.substr(name.size() - SHOWN_NAME_LENGTH);
}

std::optional<std::wstring> upperBarLabel(UpdateState state, const std::wstring& currentFile,
                                          double speed) {
    std::wstring label;
    switch (state) {
        case UpdateState::UpdatingLauncher:
            label = L"Downloading: TavrinGameLauncher.exe";
            break;
        case UpdateState::CheckingFiles:
            label = L"Checking: " + shortFileName(currentFile);
            break;
        case UpdateState::UpdatingFiles:
            label = L"Updating: " + shortFileName(currentFile);
            break;
        default:
            return std::nullopt;
    }
    // snprintf cuts a longer text off at the buffer's size instead of writing past it.
    char speedText[255];
    std::snprintf(speedText, sizeof speedText, " (%.2f MB/s)", speed);
    return label + toWide(speedText);
}

std::wstring lowerBarLabel(std::int32_t filesDone, std::int32_t filesTotal, std::int64_t bytesDone,
                           std::int64_t bytesTotal, const std::deque<double>& speedSamples) {
    const std::int32_t done = truncToInt(static_cast<double>(bytesDone) * BYTES_TO_MEGABYTES);
    const std::int32_t total = truncToInt(static_cast<double>(bytesTotal) * BYTES_TO_MEGABYTES);
    // 0.5 plus the sum keeps the average above zero when every sample is 0; with no
    // samples the average is infinite and the time left 0.
    const double average = (0.5 + std::accumulate(speedSamples.begin(), speedSamples.end(), 0.0)) /
                           static_cast<double>(speedSamples.size());
    // With 100 of 700 MB done and four samples of 2.0, the average is 8.5 / 4 = 2.125 MB/s, which
    // leaves about 282 seconds, shown as 4 minutes. Anything under a minute shows as 0.
    const std::int32_t seconds = truncToInt((total - done) / average);
    const std::int32_t minutes = seconds / 60;
    // The item in hand is one past the finished ones; once all are done the number stays at the
    // total, so 10 of 10 never becomes 11 of 10.
    const std::int32_t current = filesDone != filesTotal ? filesDone + 1 : filesDone;
    return L"File " + std::to_wstring(current) + L" of " + std::to_wstring(filesTotal) + L" (" +
           std::to_wstring(done) + L" of " + std::to_wstring(total) + L" MB, " +
           std::to_wstring(minutes) + L" minutes remaining)";
}
