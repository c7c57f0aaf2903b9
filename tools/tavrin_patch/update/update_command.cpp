/*
 * Runs an update from the command line and shows how it goes. updateCommand turns the arguments
 * into UpdateCommandOptions, and runUpdateCommand starts a worker and polls the status it shares
 * with the run until the state is final. Each poll passes on a stop request, answers a waiting
 * report and shows a snapshot in the chosen style, with ProgressView remembering what was shown
 * before. After the join, the final state gives the closing text and the exit status.
 */
#include "tools/tavrin_patch/update/update_command.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>

#include "network/http_transfer.h"
#include "network/rate_limit.h"
#include "platform/stop_signal.h"
#include "platform/system.h"
#include "tools/tavrin_patch/signing/key_options.h"
#include "tools/tavrin_patch/update/json_progress.h"
#include "tools/tavrin_patch/update/printable_text.h"
#include "update/download/connections.h"
#include "update/download/free_space.h"
#include "update/format/decimal_number.h"
#include "update/game_dir/rate_setting.h"
#include "update/updater.h"

// A second Ctrl+C ends the tool with the same status as a clean stop.
static_assert(STOPPED_EXIT_STATUS == platform::SECOND_STOP_EXIT_STATUS);

namespace {

// Progress is shown this often; the end of the run is seen at once.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(100);
constexpr int BAR_WIDTH = 30;
constexpr std::size_t SPEED_SAMPLES = 20;  // two seconds of polls

// How progress is shown: a bar redrawn in place on a terminal, plain lines, or one JSON
// object per line on standard output.
enum class ProgressStyle { Bar, Lines, Json };

// What the progress display remembers between polls.
struct ProgressView {
    ProgressStyle style = ProgressStyle::Lines;
    // The text of the previous poll, empty while progress was shown, so a message that returns
    // after a stretch of progress is printed again.
    std::wstring lastStatus;
    // Used by the plain line style only, which prints a line when the file changes.
    std::wstring lastFile;
    std::string lastJson;
    // The byte count of each recent progress poll, oldest first; emptied by a poll that shows no
    // progress.
    std::deque<std::int64_t> bytesSamples;
};

// The NO_COLOR convention: set and not empty asks for output without escape sequences.
bool plainOutputAsked() {
    const char* value = std::getenv("NO_COLOR");
    return value != nullptr && *value != '\0';
}

// JSON goes before the terminal test. Descriptor 2 is standard error, where the bar is drawn, so
// redirecting standard output does not cost the operator the bar.
ProgressStyle styleFor(OutputFormat format) {
    if (format == OutputFormat::Json) {
        return ProgressStyle::Json;
    }
    return platform::isTerminal(2) && !plainOutputAsked() ? ProgressStyle::Bar
                                                          : ProgressStyle::Lines;
}

std::string formatSeconds(double seconds) {
    // Fractions are cut off and minutes run on past an hour: 125.7 gives "2:05" and 3725 gives
    // "62:05".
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

// Bytes per second over the last two seconds of polls.
double sampleSpeed(ProgressView& view, std::int64_t bytesDone) {
    view.bytesSamples.push_back(bytesDone);
    if (view.bytesSamples.size() > SPEED_SAMPLES) {
        view.bytesSamples.pop_front();
    }
    // The samples span one interval fewer than their number, so 20 of them cover 1.9 seconds: a
    // rise of 19,000,000 bytes then gives 10,000,000 a second. A single sample covers no time and
    // gives speed 0. The 0.1 is POLL_INTERVAL in seconds and must change with it.
    const double seconds = (view.bytesSamples.size() - 1) * 0.1;
    return seconds > 0 ? (view.bytesSamples.back() - view.bytesSamples.front()) / seconds : 0;
}

// Copies the shared status once per poll, so that the choice of display and the output work from
// the same values. They are loaded one by one while the run goes on, so they need not belong to
// exactly the same moment. The speed is filled in by showProgress.
ProgressSnapshot snapshotOf(const UpdateStatus& status) {
    ProgressSnapshot snapshot;
    snapshot.state = status.state.load();
    snapshot.text = status.statusText.get();
    snapshot.file = status.currentFile.get();
    snapshot.filesDone = status.filesDone.load();
    snapshot.filesTotal = status.filesTotal.load();
    snapshot.bytesDone = status.bytesDone.load();
    snapshot.bytesTotal = status.bytesTotal.load();
    snapshot.fileBytesDone = status.fileBytesDone.load();
    snapshot.fileBytesTotal = status.fileBytesTotal.load();
    return snapshot;
}

void drawBar(const ProgressSnapshot& now) {
    const std::int64_t done = now.bytesDone;
    const std::int64_t total = now.bytesTotal;
    // A total of 0, when the size is not known yet, counts as nothing done and avoids a division
    // by zero.
    const double fraction = total > 0 ? static_cast<double>(done) / total : 0;
    // Cells are rounded down: at 45% the product is 13.5, which gives 13 marks and 17 dots. The
    // resize below also cuts the bar to its width should more bytes be done than the total says.
    const int filled = static_cast<int>(fraction * BAR_WIDTH);
    std::string bar(filled, '#');
    bar.resize(BAR_WIDTH, '.');
    const double speed = now.bytesPerSecond;
    std::string remaining = speed > 0 ? formatSeconds((total - done) / speed) : "-:--";
    // The carriage return and the erase sequence clear the old bar first, so a shorter file name
    // leaves no remains of a longer one. No line feed follows, so the next poll draws over the
    // same line. MB here means 1,000,000 bytes.
    std::fprintf(stderr, "\r\033[K[%s] %3d%% %6.1f MB/s %s left  %s: %d/%d %s", bar.c_str(),
                 static_cast<int>(fraction * 100), speed / 1e6, remaining.c_str(),
                 phaseWord(now.state), now.filesDone, now.filesTotal,
                 printableLine(now.file).c_str());
    std::fflush(stderr);
}

void printLine(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

void printJson(const std::string& line) {
    std::printf("%s\n", line.c_str());
    // Standard output is usually buffered when it goes to a pipe; without the flush a front end
    // would get its lines late and in bursts.
    std::fflush(stdout);
}

// One JSON line whenever what a front end would show changed.
void showJson(ProgressView& view, const ProgressSnapshot& now) {
    // The run may end between the loop's test and this poll. The last line is left to finalJson,
    // which runUpdateCommand prints after the loop.
    if (isFinal(now.state)) {
        return;
    }
    std::string line = progressJson(now);
    if (line != view.lastJson) {
        printJson(line);
        view.lastJson = std::move(line);
    }
}

void showPlain(ProgressView& view, const ProgressSnapshot& now) {
    const bool bar = view.style == ProgressStyle::Bar;
    // Three cases: a status message is printed when it differs from the last poll's, progress
    // redraws the bar, and without a bar progress prints a line when the file changes. A final
    // state prints nothing here, since runUpdateCommand writes the closing text.
    if (!now.text.empty() || isFinal(now.state)) {
        if (now.text != view.lastStatus && !isFinal(now.state)) {
            // On a terminal the bar is erased first, so that the message does not run into what is
            // left of it.
            printLine((bar ? "\r\033[K" : "") + printableLine(now.text));
        }
    } else if (bar) {
        drawBar(now);
    } else if (now.file != view.lastFile) {
        printLine(std::string(phaseWord(now.state)) + ": " + printableLine(now.file));
        view.lastFile = now.file;
    }
}

void showProgress(ProgressView& view, const UpdateStatus& status) {
    ProgressSnapshot now = snapshotOf(status);
    const bool progress = now.text.empty() && !isFinal(now.state);
    if (progress) {
        now.bytesPerSecond = sampleSpeed(view, now.bytesDone);
    } else {
        // Byte counts from before a message must not enter the average of the progress that
        // follows it.
        view.bytesSamples.clear();
    }
    if (view.style == ProgressStyle::Json) {
        showJson(view, now);
    } else {
        showPlain(view, now);
    }
    // Set only after the display, because showPlain compares the new text with the previous one.
    view.lastStatus = now.text;
}

// What fetching only the changed chunks spared: the bytes downloaded against those the
// whole copies would have cost.
std::string savedLine(std::int64_t downloaded, std::int64_t saved) {
    // The cost of whole copies is the sum of both counts: 3 MB downloaded and 7 MB saved read as 3
    // instead of 10.
    return "Changed chunks only: " + printableLine(megabytesText(downloaded)) +
           " downloaded instead of " + printableLine(megabytesText(downloaded + saved)) + " (" +
           printableLine(megabytesText(saved)) + " saved).";
}

// Answers a waiting problem report as the operator asked.
void answerReport(const ProgressView& view, UpdateStatus& status, OnProblems onProblems) {
    // The report text is read only after the flag has been seen with acquire ordering; read
    // earlier, it could still be an older text.
    if (!status.reportPending.load(std::memory_order_acquire)) {
        return;
    }
    const bool goOn = onProblems == OnProblems::Continue;
    const std::wstring report = status.reportText.get();
    if (view.style == ProgressStyle::Json) {
        printJson(reportJson(status.state.load(), report, goOn ? "continue" : "stop"));
    } else {
        printLine(printableLines(report));
        printLine(goOn ? "Continuing." : "Stopping.");
    }
    // The answer must be stored before the flag is cleared. The release store below then makes it
    // visible to a thread that sees the flag cleared with acquire ordering; in the other order, a
    // "continue" could be missed.
    if (goOn) {
        status.reportContinue.store(true, std::memory_order_release);
    }
    status.reportPending.store(false, std::memory_order_release);
}

// Hands a Ctrl+C or SIGTERM to the run, once.
void forwardStop(UpdateStatus& status) {
    // exchange returns the former value, so the note is logged by the first poll that sees the
    // signal and not by later ones.
    if (platform::stopSignalled() && !status.stopRequested.exchange(true)) {
        status.runLog.note("stop requested");
    }
}

}  // namespace

int runUpdateCommand(const UpdateCommandOptions& options) {
    Updater updater(options.gameDir, options.trustedKeys);
    // The option goes before the environment; with neither, the updater keeps its own default.
    if (const auto connections =
            options.connections ? options.connections : connectionsFromEnvironment()) {
        updater.setConnections(*connections);
    }
    // options.limitRate may already come from the environment, through takeRateFromEnvironment, so
    // the game directory's setting ranks last.
    if (const auto rate =
            options.limitRate ? options.limitRate : rateFromSettings(options.gameDir)) {
        limitRuns(updater, *rate);
    }
    // Opened before the worker starts, so that the log covers the run from its beginning.
    if (!options.logFile.empty()) {
        updater.status.runLog.open(options.logFile);
    }
    UpdateWorker worker(updater, options.server, SelfUpdate::Skipped);
    ProgressView view;
    view.style = styleFor(options.output);
    // Watched before the worker starts, so that an early Ctrl+C reaches the loop as a stop
    // request.
    platform::watchStopSignals();
    worker.start(options.fullCheck);
    while (!isFinal(updater.status.state.load())) {
        // The stop is passed on before a report is answered, so a run told to continue in this
        // poll already has the request.
        forwardStop(updater.status);
        answerReport(view, updater.status, options.onProblems);
        showProgress(view, updater.status);
        worker.waitForEnd(POLL_INTERVAL);
    }
    // State, text and counts are read after the join, when the worker no longer changes them.
    worker.join();
    const UpdateState state = updater.status.state.load();
    const std::wstring text = updater.status.statusText.get();
    const std::int64_t saved = updater.status.bytesSaved.load();
    if (view.style == ProgressStyle::Json) {
        printJson(finalJson(state, text, saved));
    } else {
        if (view.style == ProgressStyle::Bar) {
            // Clears the bar, so that the closing text does not start behind it on the same line.
            std::fprintf(stderr, "\r\033[K");
        }
        std::printf("%s\n", printableLines(text).c_str());
        if (saved > 0) {
            std::printf("%s\n", savedLine(updater.status.bytesDone.load(), saved).c_str());
        }
    }
    std::fflush(stdout);
    platform::stopCompleted();
    // A stop that came too late to prevent a finished update still counts as success. With any
    // other final state the stop decides the exit status, even if the state names a failure.
    if (updater.status.stopRequested.load() && state != UpdateState::Finished) {
        return STOPPED_EXIT_STATUS;
    }
    // The number of the final state is the exit status, so renumbering UpdateState changes what
    // scripts see.
    return state == UpdateState::Finished ? 0 : static_cast<int>(state);
}

namespace {

// What a bandwidth limit must look like, after the name of where it came from.
constexpr const char* RATE_FORM =
    "takes bytes a second, such as 2M (K, M or G for units of 1024), from 16K to 1024G";

// Takes one update option into `options`; the exit status that ends the command when
// the option cannot be taken.
std::optional<int> takeUpdateOption(UpdateCommandOptions& options, const std::string& name,
                                    const std::string& value) {
    // The options are told apart by name, except --on-problems, which falls through to the last
    // two branches. A new option needs its own branch above them, or its value would be judged as
    // stop or continue.
    if (name == "--server") {
        options.server = value;
    } else if (name == "--full-check") {
        options.fullCheck = FullCheck::Yes;
    } else if (name == "--json") {
        options.output = OutputFormat::Json;
    } else if (name == "--log") {
        // Made absolute at once, so that a relative name refers to the directory the command was
        // started in.
        options.logFile = platform::fromNativePath(std::filesystem::absolute(value).string());
    } else if (name == "--public-key") {
        if (const ToolStatus added = addPublicKey(value, options.trustedKeys); !added) {
            return usageError(added.error().message);
        }
    } else if (name == "--connections") {
        const std::optional<std::int32_t> count = parsePositiveNumber(value);
        // An empty count covers text that is not a positive number, so the accepted range is 1 to
        // MAX_CONNECTIONS.
        if (!count || *count > MAX_CONNECTIONS) {
            return usageError("--connections takes a number from 1 to " +
                              std::to_string(MAX_CONNECTIONS));
        }
        options.connections = *count;
    } else if (name == "--limit-rate") {
        options.limitRate = parseRateLimit(value);
        // An empty limit would later mean that none was given, so a malformed rate has to end the
        // command here instead of letting it run at another rate.
        if (!options.limitRate) {
            return usageError(std::string("--limit-rate ") + RATE_FORM);
        }
    } else if (value == "stop" || value == "continue") {
        options.onProblems = value == "stop" ? OnProblems::Stop : OnProblems::Continue;
    } else {
        return usageError("--on-problems takes stop or continue");
    }
    return std::nullopt;
}

// Without --limit-rate, TAVRIN_LIMIT_RATE gives the limit; a value that is not a rate is
// as much a usage error as a bad flag.
std::optional<int> takeRateFromEnvironment(UpdateCommandOptions& options) {
    // With the option given, the variable is not looked at, and a malformed value in it does no
    // harm.
    if (options.limitRate) {
        return std::nullopt;
    }
    if (const std::optional<std::string> text = rateFromEnvironment()) {
        options.limitRate = parseRateLimit(*text);
        if (!options.limitRate) {
            return usageError(std::string(LIMIT_RATE_VARIABLE) + " " + RATE_FORM);
        }
    }
    return std::nullopt;
}

int updateCommand(int argc, char** argv) {
    // Comes before the worker is made, so that the HTTP layer is set up when transfers start.
    HttpTransfer::initialise();
    Arguments args = splitArguments(
        argc, argv,
        {"--server", "--on-problems", "--public-key", "--connections", "--limit-rate", "--log"},
        {"--full-check", "--json"});
    if (!args.error.empty()) {
        return usageError(args.error);
    }
    if (args.positional.size() != 1) {
        return usageError("update takes one game directory");
    }
    UpdateCommandOptions options;
    // Options are taken in the order given. A repeated one replaces the earlier value, except
    // --public-key, whose keys are collected.
    for (const auto& [name, value] : args.options) {
        if (const std::optional<int> status = takeUpdateOption(options, name, value)) {
            return *status;
        }
    }
    if (options.server.empty()) {
        return usageError("update needs --server");
    }
    // Has to follow the loop, since only then is it known whether --limit-rate was given.
    if (const std::optional<int> status = takeRateFromEnvironment(options)) {
        return *status;
    }
    std::filesystem::path gameDir = std::filesystem::absolute(args.positional[0]);
    if (!std::filesystem::is_directory(gameDir)) {
        return usageError("not a directory: " + gameDir.string());
    }
    // Normalising removes "." and ".." parts but keeps a trailing slash, which the loop below
    // strips: "/srv/./game/" becomes "/srv/game". The size test leaves the root "/" itself alone.
    options.gameDir = platform::fromNativePath(gameDir.lexically_normal().string());
    while (options.gameDir.size() > 1 && options.gameDir.back() == L'/') {
        options.gameDir.pop_back();
    }
    return runUpdateCommand(options);
}

}  // namespace

const ToolCommand UPDATE_COMMAND = {
    "update",
    "<game-dir> --server ADDRESS\n"
    "                           [--full-check] [--on-problems stop|continue] [--json]\n"
    "                           [--public-key FILE [--public-key FILE]] [--connections N]\n"
    "                           [--limit-rate RATE] [--log FILE]",
    "bring a game directory up to date from an update server",
    "  --server ADDRESS          the update server: host, host:port, or an http:// or\n"
    "                            https:// address\n"
    "  --full-check              check every file, also when the version is current\n"
    "  --on-problems stop|continue\n"
    "                            the answer to a problem report (default stop)\n"
    "  --json                    one JSON object per line on standard output instead of\n"
    "                            progress on standard error\n"
    "  --public-key FILE         trust this key: the manifest and the file list must be\n"
    "                            signed by it (up to two keys)\n"
    "  --connections N           files downloaded at once, 1 to 32 (default: the\n"
    "                            TAVRIN_CONNECTIONS environment variable, else 8)\n"
    "  --limit-rate RATE         bytes a second over all downloads together, with K, M\n"
    "                            or G for units of 1024 (2M; 16K to 1024G; default: the\n"
    "                            TAVRIN_LIMIT_RATE environment variable, else the\n"
    "                            limit_rate setting of the game directory, else none)\n"
    "  --log FILE                append what the run does to FILE, a log for support\n"
    "\nExit status: 0 when the installation is current, otherwise the final state (8 to\n"
    "12); 130 when Ctrl+C or SIGTERM stopped the run (downloads are kept for the next\n"
    "run); 2 for a usage error. NO_COLOR, or an output that is not a terminal, gives plain\n"
    "progress lines instead of a bar.\n",
    updateCommand,
};
