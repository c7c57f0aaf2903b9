// The update engine: one `Updater` per process, holding the settings of its runs and the
// status they publish, which the window reads. A run is a sequence of steps over a
// context of its own (update/run_context.h, pipeline.cpp); the steps are in the
// headers beside this one.
#pragma once

#include <cstdint>
#include <string>

#include "update/download/download.h"
#include "update/format/signature.h"
#include "update/run_context.h"
#include "update/status/update_status.h"

// Whether a run may replace the launcher itself; the operator tool never does.
enum class SelfUpdate { Allowed, Skipped };

class Updater;

// Makes every run of `updater` from now on share one limit of `bytesPerSecond` over
// all its transfers (the setting: update/game_dir/rate_setting.h).
void limitRuns(Updater& updater, std::int64_t bytesPerSecond);

class Updater {
public:
    // Sets up the status. With `trustedKeys`, a run uses a manifest and a file list
    // only when they are signed by one of them.
    explicit Updater(std::wstring gameDir, TrustedKeys trustedKeys = {});
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    UpdateStatus status;

    // How many files a run downloads at once, each over a connection of its own that
    // stays open for the run: 1 to MAX_CONNECTIONS. Outcomes and their order do not
    // depend on it.
    void setConnections(std::int32_t count);
    // The time limits of the runs to come.
    // Transfers of the runs see the status's stop request through them.
    void setLimits(const RunLimits& newLimits);

    // One whole update run; true when it ended in state Finished. `serverAddress` may
    // name several servers (network/server_address.h): the manifest comes from the
    // first that answers with one that verifies, the files from all of them and the
    // mirrors its tree lists (update/servers/mirror_set.h). The run holds the
    // game directory's lock (update/format/launcher_files.h) throughout; when another run
    // holds it, the run changes nothing and ends in state LocalFilesFailed with
    // DIRECTORY_BUSY_TEXT.
    bool runUpdate(std::string serverAddress, SelfUpdate selfUpdate = SelfUpdate::Allowed);

    // The context of a new run (update/run_context.h): this Updater's game directory,
    // keys and limits, its status, and as many connections as set, none open yet.
    RunContext beginRun();

private:
    std::wstring directory;
    TrustedKeys trustedKeys;
    std::int32_t connectionCount = DEFAULT_CONNECTIONS;
    RunLimits limits;
};
