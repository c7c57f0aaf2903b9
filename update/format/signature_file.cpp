/*
 * Turns signature text into key ids with raw signature bytes and back; no signature is verified
 * here. Parsing goes from the whole text to single lines to strict Base64, and one bad line
 * refuses the whole file. Decoding checks itself against the encoder, so both directions share one
 * spelling.
 */
#include "update/format/signature_file.h"

#include <openssl/evp.h>

#include <algorithm>

#include "foundation/text_lines.h"
#include "update/format/hex_digest.h"

namespace {

constexpr std::string_view ALGORITHM = "ed25519";

constexpr std::size_t base64Length(std::size_t bytes) {
    // Rounds up to whole groups of three bytes, padding included: 64 bytes give 66 / 3 * 4 = 88
    // characters.
    return (bytes + 2) / 3 * 4;
}

// "ed25519 KEY-ID BASE64", single spaces, nothing else.
std::optional<Signature> parseSignatureLine(std::string_view line) {
    const std::size_t first = line.find(' ');
    // Without any space, first + 1 wraps to 0 and this search finds nothing either, so the check
    // below refuses the line.
    const std::size_t second = line.find(' ', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos ||
        line.substr(0, first) != ALGORITHM) {
        return std::nullopt;
    }
    Signature signature;
    const std::string_view keyId = line.substr(first + 1, second - first - 1);
    if (!isLowerHex(keyId, KEY_ID_DIGITS) ||
        !decodeCanonicalBase64(line.substr(second + 1), signature.bytes.data(),
                               signature.bytes.size())) {
        return std::nullopt;
    }
    signature.keyId = keyId;
    return signature;
}

}  // namespace

std::string encodeBase64(const std::uint8_t* bytes, std::size_t count) {
    // One character more than the text, because EVP_EncodeBlock also writes a terminating NUL,
    // which is dropped afterwards.
    std::string text(base64Length(count) + 1, '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, static_cast<int>(count));
    text.pop_back();
    return text;
}

bool decodeCanonicalBase64(std::string_view text, std::uint8_t* bytes, std::size_t count) {
    if (text.size() != base64Length(count)) {
        return false;
    }
    // EVP_DecodeBlock counts padding as zero bytes: 88 characters decode to 66 bytes, of which the
    // last two are not copied out.
    std::vector<std::uint8_t> decoded(base64Length(count) / 4 * 3);
    if (EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size())) != static_cast<int>(decoded.size())) {
        return false;
    }
    // Catches what the decoder tolerates, such as stray bits set before the padding.
    if (encodeBase64(decoded.data(), count) != text) {
        return false;
    }
    std::copy_n(decoded.begin(), count, bytes);
    return true;
}

std::optional<std::vector<Signature>> parseSignatureFile(std::string_view text) {
    if (text.size() > SIGNATURE_FILE_LIMIT) {
        return std::nullopt;
    }
    std::vector<Signature> signatures;
    for (const std::string_view line :
         splitLines(text, {CarriageReturn::Dropped, UnendedLine::Counted})) {
        std::optional<Signature> signature = parseSignatureLine(line);
        // Checked before adding, so the eighth line is accepted and a ninth refuses the file.
        if (!signature || signatures.size() == MAX_SIGNATURE_LINES) {
            return std::nullopt;
        }
        signatures.push_back(*signature);
    }
    if (signatures.empty()) {
        return std::nullopt;
    }
    return signatures;
}

std::string signatureLine(const Signature& signature) {
    return std::string(ALGORITHM) + " " + signature.keyId + " " +
           encodeBase64(signature.bytes.data(), signature.bytes.size()) + "\n";
}
