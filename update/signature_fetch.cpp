// Fetching the detached signature of a server text and checking it.
#include "network/http_transfer.h"
#include "update/format/server_files.h"
#include "update/format/signature.h"
#include "update/servers/retry_policy.h"
#include "update/update_run.h"
#include "update/updater.h"

// With no trusted keys the text is accepted and no signature is requested.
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
        // A signature that cannot be fetched refuses the text, just like a wrong one.
        return false;
    }
    // Malformed, unknown-key and bad signatures all give false; the caller does not learn which it
    // was.
    return checkSignatures(run.trustedKeys, signatureText, message) == SignatureCheck::Verified;
}
