// Fetching the patch file list of one game version; parsing it is a separate step.
#include "foundation/http_transfer.h"
#include "update/patch_list.h"
#include "update/retry_policy.h"
#include "update/server_files.h"
#include "update/update_run.h"
#include "update/updater.h"

std::string Updater::fetchPatchList(UpdateRun& run, std::string patchBase) {
    status.enter(UpdateState::DownloadingPatchInfo, L"Downloading latest patch info...");
    std::string body;
    if (!downloadTextWithRetries(serverPath({patchBase, FILE_LIST_NAME}), body,
                                 textLimits(LIST_MAX_BYTES), &run.textConnection(),
                                 run.limits.transfer, run.status.runLog)
             .succeeded()) {
        // What arrived before a failure is not a list.
        return {};
    }
    return body;
}
