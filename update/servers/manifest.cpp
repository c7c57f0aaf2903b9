/*
 * Fetches the news text under a patch folder with retries, either as the bytes that arrived or
 * widened.
 */
#include "update/servers/manifest.h"

#include "foundation/paths.h"
#include "network/http_transfer.h"
#include "update/format/server_files.h"
#include "update/servers/retry_policy.h"
#include "update/status/run_log.h"

std::string fetchNewsBytes(const std::string& patchRoot, HttpConnection* connection,
                           const TransferLimits& limits) {
    std::string body;
    // News is not worth a note in the run's log.
    RunLog unnoted;
    if (!downloadTextWithRetries(serverPath({patchRoot, NEWS_NAME}), body,
                                 textLimits(NEWS_MAX_BYTES), connection, limits, unnoted)
             .succeeded()) {
        // Whatever a failed fetch left in `body` is discarded, so a caller gets the whole text or
        // none.
        return {};
    }
    return body;
}

std::wstring fetchNews(std::string patchRoot, HttpConnection* connection,
                       const TransferLimits& limits) {
    return toWide(fetchNewsBytes(patchRoot, connection, limits));
}
