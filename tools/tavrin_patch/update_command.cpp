/*
 * Runs one update through a worker while the calling thread polls the updater's shared status
 * until its state is final. Each poll first answers a waiting problem report, then shows progress:
 * a redrawn bar on a terminal, otherwise a line when the current file changes. Progress goes to
 * standard error, so standard output carries just the closing status text. A view kept between
 * polls holds what was shown last and the byte counts from which the speed is worked out.
 */
#include "tools/tavrin_patch/update_command.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <thread>

#include "platform/system.h"
#include "update/updater.h"

namespace {

// drawBar counts 0.1 seconds between samples, so a change here must be made there too.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(100);
constexpr int BAR_WIDTH = 30;
constexpr std::size_t SPEED_SAMPLES = 20;  // two seconds of polls

// What the progress display remembers between polls.
struct ProgressView {
    bool terminal = false;
    UpdateState lastState = UpdateState::Initializing;
    std::wstring lastStatus;
    std::wstring lastFile;
    std::deque<std::int64_t> bytesSamples;
};

// Fractions are cut off and minutes are not carried into hours: 125.9 gives "2:05" and 3725 gives
// "62:05".
std::string formatSeconds(double seconds) {
    int whole = static_cast<int>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", whole / 60, whole % 60);
    return text;
}

const char* phaseWord(UpdateState state) {
    switch (state) {
        case UpdateState::CheckingFiles:
            return "Checking";
        case UpdateState::UpdatingFiles:
            return "Updating";
        default:
            return "Downloading";
    }
}

void drawBar(ProgressView& view, const UpdateStatus& status, UpdateState state) {
    const std::int64_t done = status.bytesDone.load();
    const std::int64_t total = status.bytesTotal.load();
    view.bytesSamples.push_back(done);
    if (view.bytesSamples.size() > SPEED_SAMPLES) {
        view.bytesSamples.pop_front();
    }
    // Twenty samples span nineteen polls, 1.9 seconds, so a gain of 19 MB shows as 10 MB/s. A
    // first sample alone spans no time, which leaves the speed at 0 and the time left as "-:--".
    const double seconds = (view.bytesSamples.size() - 1) * 0.1;
    const double speed =
        seconds > 0 ? (view.bytesSamples.back() - view.bytesSamples.front()) / seconds : 0;
    const double fraction = total > 0 ? static_cast<double>(done) / total : 0;
    const int filled = static_cast<int>(fraction * BAR_WIDTH);
    std::string bar(filled, '#');
    bar.resize(BAR_WIDTH, '.');
    std::string remaining = speed > 0 ? formatSeconds((total - done) / speed) : "-:--";
    std::string file = platform::toUtf8(status.currentFile.get());
    std::fprintf(stderr, "\r\033[K[%s] %3d%% %6.1f MB/s %s left  %s: %d/%d %s", bar.c_str(),
                 static_cast<int>(fraction * 100), speed / 1e6, remaining.c_str(), phaseWord(state),
                 status.filesDone.load(), status.filesTotal.load(), file.c_str());
    std::fflush(stderr);
}

void printLine(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

void showProgress(ProgressView& view, const UpdateStatus& status) {
    const UpdateState state = status.state.load();
    const std::wstring text = status.statusText.get();
    const bool progress = text.empty() && !isFinal(state);
    if (!progress) {
        view.bytesSamples.clear();
        // A final text is left out here because runUpdateCommand prints it on standard output.
        if (text != view.lastStatus && !isFinal(state)) {
            printLine((view.terminal ? "\r\033[K" : "") + platform::toUtf8(text));
        }
    } else if (view.terminal) {
        drawBar(view, status, state);
    } else if (std::wstring file = status.currentFile.get(); file != view.lastFile) {
        printLine(std::string(phaseWord(state)) + ": " + platform::toUtf8(file));
        view.lastFile = file;
    }
    view.lastState = state;
    view.lastStatus = text;
}

// Answers a waiting problem report as the operator asked.
void answerReport(UpdateStatus& status, OnProblems onProblems) {
    if (!status.reportPending.load(std::memory_order_acquire)) {
        return;
    }
    printLine(platform::toUtf8(status.reportText.get()));
    if (onProblems == OnProblems::Continue) {
        printLine("Continuing.");
        status.reportContinue.store(true, std::memory_order_release);
    } else {
        printLine("Stopping.");
    }
    // Lowered last and with release, so that a reader that sees the flag down through an acquire
    // load also sees the answer stored above.
    status.reportPending.store(false, std::memory_order_release);
}

}  // namespace

int runUpdateCommand(const UpdateCommandOptions& options) {
    Updater updater(options.gameDir, options.trustedKeys);
    UpdateWorker worker(updater, options.server, SelfUpdate::Skipped);
    ProgressView view;
    view.terminal = platform::isTerminal(2);
    worker.start(options.fullCheck);
    while (!isFinal(updater.status.state.load())) {
        answerReport(updater.status, options.onProblems);
        showProgress(view, updater.status);
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
    // The worker must have ended before the final text and state are read.
    worker.join();
    if (view.terminal) {
        std::fprintf(stderr, "\r\033[K");
    }
    std::printf("%s\n", platform::toUtf8(updater.status.statusText.get()).c_str());
    const UpdateState state = updater.status.state.load();
    return state == UpdateState::Finished ? 0 : static_cast<int>(state);
}
