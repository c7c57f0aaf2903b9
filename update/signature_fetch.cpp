// Fetching the detached signature of a server text and checking it.
#include "foundation/http_transfer.h"
#include "update/retry_policy.h"
#include "update/server_files.h"
#include "update/signature.h"
#include "update/update_run.h"
#include "update/updater.h"

bool Updater::signatureAccepted(UpdateRun& run, HttpConnection& connection,
                                const std::string& textAddress, const std::string& message) {
    if (run.trustedKeys.empty()) {
        return true;
    }
    std::string signatureText;
    if (!downloadTextWithRetries(signatureName(textAddress), signatureText,
                                 textLimits(SIGNATURE_FILE_LIMIT), &connection, run.limits.transfer,
                                 run.status.runLog)
             .succeeded()) {
        return false;
    }
    return checkSignatures(run.trustedKeys, signatureText, message) == SignatureCheck::Verified;
}
