// Fetching the chunk list of one game version. A tree without one, an answer that is
// not one and a list whose signature does not hold all mean the same: the files come
// whole, as from a publisher that writes no chunks.
#include "network/http_transfer.h"
#include "update/format/chunk_list.h"
#include "update/format/server_files.h"
#include "update/format/signature.h"
#include "update/servers/retry_policy.h"
#include "update/update_run.h"
#include "update/updater.h"

std::vector<ChunkListEntry> Updater::fetchChunkList(UpdateRun& run, const std::string& patchBase,
                                                    std::int32_t version) {
    const std::string address = serverPath({patchBase, CHUNK_LIST_NAME});
    std::string text;
    if (!downloadTextWithRetries(address, text, textLimits(CHUNK_LIST_MAX_BYTES),
                                 &run.textConnection(), run.limits.transfer, run.status.runLog)
             .succeeded()) {
        return {};
    }
    const std::string message = signedMessage(SignedRole::ChunkList, version, text);
    if (!signatureAccepted(run, run.textConnection(), address, message)) {
        return {};
    }
    return parseChunkList(text);
}
