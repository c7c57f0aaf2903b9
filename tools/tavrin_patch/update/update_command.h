// `tavrin-patch update`: one update run of a game directory from the command line,
// with the same engine and steps as the launcher's worker, less the launcher's
// self-update; its usage and help, the reading of its options, and the progress it
// shows.
#pragma once

#include <optional>
#include <string>

#include "tools/tavrin_patch/cli/tool_arguments.h"
#include "update/update_worker.h"

extern const ToolCommand UPDATE_COMMAND;

enum class OnProblems { Stop, Continue };

// Progress for people (a bar or plain lines on standard error) or for programs (JSON
// lines on standard output, see json_progress.h).
enum class OutputFormat { Text, Json };

struct UpdateCommandOptions {
    std::wstring gameDir;
    std::string server;
    FullCheck fullCheck = FullCheck::No;
    OnProblems onProblems = OnProblems::Stop;
    // The manifest and the file list must be signed by one of these, if any.
    TrustedKeys trustedKeys;
    OutputFormat output = OutputFormat::Text;
    // Files downloaded at once; none for the environment's or the default count.
    std::optional<std::int32_t> connections;
    // Bytes a second over all downloads together; none for the settings file's limit,
    // if any.
    std::optional<std::int64_t> limitRate;
    // Where the run's log is appended; none for no log.
    std::wstring logFile;
};

// The exit status of a run stopped by Ctrl+C or SIGTERM, as shells report an
// interrupted command.
constexpr int STOPPED_EXIT_STATUS = 130;

// Runs the update, shows progress on standard error and prints the final status text
// on standard output (with OutputFormat::Json, everything as JSON lines on standard
// output). Texts from the server are printed with control characters escaped. Returns
// 0 when the run ended in state Finished, STOPPED_EXIT_STATUS when Ctrl+C or SIGTERM
// stopped it (downloads are kept for the next run), otherwise the final state code.
int runUpdateCommand(const UpdateCommandOptions& options);
