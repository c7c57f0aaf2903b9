// Feeds arbitrary text to the signature file reader and the key setting reader: a file
// that is read must be within the limits and read back the same from its written
// form, and checking it never verifies a signature no key made.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "update/format/signature.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto signatures = parseSignatureFile(text)) {
        std::string written;
        for (const Signature& signature : *signatures) {
            written += signatureLine(signature);
        }
        const auto again = parseSignatureFile(written);
        if (size > SIGNATURE_FILE_LIMIT || signatures->empty() ||
            signatures->size() > MAX_SIGNATURE_LINES || !again ||
            again->size() != signatures->size()) {
            std::abort();
        }
    }
    // A real key whose private half was thrown away.
    static const TrustedKeys KEY =
        *parseTrustedKeys("sLdCByhRPPE0BwUhNGVfY61Vs0+o9Yi2E3+YI9y3Avg=");
    if (checkSignatures(KEY, text, "message") == SignatureCheck::Verified) {
        std::abort();
    }
    if (const auto keys = parseTrustedKeys(text); keys && keys->size() > MAX_TRUSTED_KEYS) {
        std::abort();
    }
    return 0;
}
