// Fetching the detached signature of a server text and checking it.
#include "foundation/http_transfer.h"
#include "update/server_files.h"
#include "update/signature.h"
#include "update/updater.h"

bool Updater::signatureAccepted(const std::string& textAddress, const std::string& message) {
    if (trustedKeys.empty()) {
        return true;
    }
    std::string signatureText;
    if (!HttpTransfer::downloadToMemory(signatureName(textAddress), signatureText,
                                        textLimits(SIGNATURE_FILE_LIMIT), textConnection())
             .succeeded()) {
        return false;
    }
    return checkSignatures(trustedKeys, signatureText, message) == SignatureCheck::Verified;
}
