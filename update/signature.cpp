/*
 * Reads and writes Ed25519 public keys and signature lines, and checks a text against a list of
 * trusted keys. checkSignatures parses the whole signature file, matches its lines to the keys by
 * key id, and lets OpenSSL verify the matching ones. Signer and checker must build the message
 * with signedMessage from the same role, version and text, or nothing verifies. The parsers are
 * strict: one bad entry rejects the whole key list or signature file.
 */
#include "update/signature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "update/hex_digest.h"

namespace {

constexpr std::string_view DOMAIN_LINE = "tavrin-update-signature-1\n";
constexpr std::string_view ALGORITHM = "ed25519";
constexpr std::size_t KEY_ID_BYTES = 8;

// Padded length, a multiple of 4: 32 bytes give 44 characters, 64 bytes give 88.
constexpr std::size_t base64Length(std::size_t bytes) {
    return (bytes + 2) / 3 * 4;
}

std::string encodeBase64(const std::uint8_t* bytes, std::size_t count) {
    // EVP_EncodeBlock also writes a closing zero byte; the extra character makes room for it and
    // is then dropped.
    std::string text(base64Length(count) + 1, '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, static_cast<int>(count));
    text.pop_back();
    return text;
}

// Exactly N bytes in their one canonical Base64 form: re-encoding the decoded bytes
// must give the text back, so no other spelling of the same bytes passes.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> decodeBase64(std::string_view text) {
    if (text.size() != base64Length(N)) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts padding as zero bytes, so the buffer holds whole groups of three: 88
    // characters decode to 66 bytes, of which the first 64 are kept.
    std::array<std::uint8_t, base64Length(N) / 4 * 3> decoded{};
    if (EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size())) != static_cast<int>(decoded.size())) {
        return std::nullopt;
    }
    std::array<std::uint8_t, N> bytes{};
    std::copy_n(decoded.begin(), N, bytes.begin());
    // For 64 bytes the last group carries one byte in two characters, leaving 4 bits unused. Text
    // with those bits set would decode to the same bytes; only this comparison turns it down.
    if (encodeBase64(bytes.data(), N) != text) {
        return std::nullopt;
    }
    return bytes;
}

std::string_view trimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "ed25519 KEY-ID BASE64", single spaces, nothing else.
std::optional<Signature> parseSignatureLine(std::string_view line) {
    // Without any space, `first + 1` wraps to 0 and the second search finds nothing either, so the
    // test below covers both. A third space ends up in the Base64 part and fails there.
    const std::size_t first = line.find(' ');
    const std::size_t second = line.find(' ', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos ||
        line.substr(0, first) != ALGORITHM) {
        return std::nullopt;
    }
    Signature signature;
    const std::string_view keyId = line.substr(first + 1, second - first - 1);
    const auto bytes = decodeBase64<SIGNATURE_BYTES>(line.substr(second + 1));
    if (!isLowerHex(keyId, KEY_ID_BYTES * 2) || !bytes) {
        return std::nullopt;
    }
    signature.keyId = keyId;
    signature.bytes = *bytes;
    return signature;
}

// EVP_DigestVerify gives 1 for a match, 0 for a mismatch and may give a negative value for an
// error, so the result is compared with 1 and not taken as a truth value. A key or context that
// could not be made also counts as not verified.
bool verifies(const PublicKey& key, const Signature& signature, std::string_view message) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.bytes.data(), key.bytes.size()),
        EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    // Ed25519 hashes the message itself: no digest is named.
    return publicKey && context &&
           EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) == 1 &&
           EVP_DigestVerify(context.get(), signature.bytes.data(), signature.bytes.size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

}  // namespace

// The id is the first 8 bytes of the key's SHA-256 as 16 hex digits. It only selects which key to
// try; the verification uses the full key.
std::string PublicKey::id() const {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return lowerHex(digest, KEY_ID_BYTES);
}

std::string PublicKey::base64() const {
    return encodeBase64(bytes.data(), bytes.size());
}

// Takes off one line ending, then blanks around the key, so a key read from a one-line file
// parses. A second line break stays in the text and makes it fail.
std::optional<PublicKey> parsePublicKey(std::string_view text) {
    if (text.size() > 1 && text.substr(text.size() - 2) == "\r\n") {
        text.remove_suffix(2);
    } else if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    const auto bytes = decodeBase64<PUBLIC_KEY_BYTES>(trimBlanks(text));
    if (!bytes) {
        return std::nullopt;
    }
    return PublicKey{*bytes};
}

std::optional<TrustedKeys> parseTrustedKeys(std::string_view text) {
    TrustedKeys keys;
    // Blank text is a valid, empty list, unlike nullopt, which means the list could not be read.
    // Callers must keep the two apart.
    if (trimBlanks(text).empty()) {
        return keys;
    }
    while (true) {
        const std::size_t comma = text.find(',');
        const std::optional<PublicKey> key = parsePublicKey(trimBlanks(text.substr(0, comma)));
        // A trailing comma leaves an empty last entry, which fails as a key. One key more than
        // MAX_TRUSTED_KEYS rejects the list instead of being cut off.
        if (!key || keys.size() == MAX_TRUSTED_KEYS) {
            return std::nullopt;
        }
        keys.push_back(*key);
        if (comma == std::string_view::npos) {
            return keys;
        }
        text.remove_prefix(comma + 1);
    }
}

// The role and version are part of what is signed, so a manifest's signature does not pass for a
// file list, nor one version's list for another's. Version 7 gives the domain line, "file-list",
// "7", then the text; for a manifest `version` is ignored. Changing any of this invalidates
// existing signatures.
std::string signedMessage(SignedRole role, std::int32_t version, std::string_view text) {
    std::string message(DOMAIN_LINE);
    if (role == SignedRole::Manifest) {
        message += "manifest\n";
    } else {
        message += "file-list\n" + std::to_string(version) + "\n";
    }
    message += text;
    return message;
}

std::optional<std::vector<Signature>> parseSignatureFile(std::string_view text) {
    if (text.size() > SIGNATURE_FILE_LIMIT) {
        return std::nullopt;
    }
    std::vector<Signature> signatures;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack its line break, and a final break adds no empty line. An empty
        // line in between fails to parse and rejects the file.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        std::optional<Signature> signature = parseSignatureLine(line);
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

// Writes the form parseSignatureLine reads, plus the line break that parseSignatureFile splits at.
std::string signatureLine(const Signature& signature) {
    return std::string(ALGORITHM) + " " + signature.keyId + " " +
           encodeBase64(signature.bytes.data(), signature.bytes.size()) + "\n";
}

SignatureCheck checkSignatures(const TrustedKeys& keys, std::string_view signatureText,
                               std::string_view message) {
    const std::optional<std::vector<Signature>> signatures = parseSignatureFile(signatureText);
    if (!signatures) {
        return SignatureCheck::Malformed;
    }
    // One good signature by one trusted key is enough. A failed match is remembered but the search
    // goes on, so a file signed with several keys passes if a later pair verifies. BadSignature is
    // returned only when an id matched and nothing verified.
    SignatureCheck outcome = SignatureCheck::UnknownKey;
    for (const PublicKey& key : keys) {
        const std::string id = key.id();
        for (const Signature& signature : *signatures) {
            if (signature.keyId != id) {
                continue;
            }
            if (verifies(key, signature, message)) {
                return SignatureCheck::Verified;
            }
            outcome = SignatureCheck::BadSignature;
        }
    }
    return outcome;
}

const char* describe(SignatureCheck check) {
    switch (check) {
        case SignatureCheck::Verified:
            return "signed by a trusted key";
        case SignatureCheck::Missing:
            return "no signature file";
        case SignatureCheck::Malformed:
            return "the signature file is malformed";
        case SignatureCheck::UnknownKey:
            return "not signed by a trusted key";
        case SignatureCheck::BadSignature:
            return "the signature does not match the text";
    }
    return "unknown";
}
