// One update run of a game directory from the command line, with the same engine and
// steps as the launcher's worker, less the launcher's self-update.
#pragma once

#include <string>

#include "update/update_worker.h"

enum class OnProblems { Stop, Continue };

struct UpdateCommandOptions {
    std::wstring gameDir;
    std::string server;
    FullCheck fullCheck = FullCheck::No;
    OnProblems onProblems = OnProblems::Stop;
    // The manifest and the file list must be signed by one of these, if any.
    TrustedKeys trustedKeys;
};

// Runs the update, shows progress on standard error and prints the final status text
// on standard output. Returns 0 when the run ended in state Finished, otherwise the
// final state code.
int runUpdateCommand(const UpdateCommandOptions& options);
