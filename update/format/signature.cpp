/*
 * Checks Ed25519 signatures on update texts and reads the public keys they are checked with.
 * checkSignatures expects the message that signedMessage builds, not the bare text; it pairs
 * signatures with keys by id and leaves the cryptography to OpenSSL. Expiry is a separate
 * question: a manifest whose signature verifies can still be stale by hasExpired.
 */
#include "update/format/signature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "update/format/hex_digest.h"
#include "update/format/manifest_format.h"

namespace {

// These bytes begin every signed message, so changing them makes all signatures made with the old
// line fail.
constexpr std::string_view DOMAIN_LINE = "tavrin-update-signature-1\n";

std::string_view trimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// False also covers a key or context that OpenSSL could not create, which checkSignatures then
// reports as BadSignature.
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

std::string PublicKey::id() const {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    // The id is the start of the key's SHA-256. Each byte gives two digits, so half of
    // KEY_ID_DIGITS is the byte count.
    return lowerHex(digest, KEY_ID_DIGITS / 2);
}

std::string PublicKey::base64() const {
    return encodeBase64(bytes.data(), bytes.size());
}

std::optional<PublicKey> parsePublicKey(std::string_view text) {
    // The two-character line end is tested first: removing only "\n" would leave a "\r", which
    // trimBlanks does not strip.
    if (text.size() > 1 && text.substr(text.size() - 2) == "\r\n") {
        text.remove_suffix(2);
    } else if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    PublicKey key;
    if (!decodeCanonicalBase64(trimBlanks(text), key.bytes.data(), key.bytes.size())) {
        return std::nullopt;
    }
    return key;
}

std::optional<TrustedKeys> parseTrustedKeys(std::string_view text) {
    TrustedKeys keys;
    // A blank setting gives an empty list, which differs from the empty optional returned for a
    // malformed one.
    if (trimBlanks(text).empty()) {
        return keys;
    }
    while (true) {
        const std::size_t comma = text.find(',');
        // Without a comma the position is npos, and substr then takes all the remaining text as
        // the last key.
        const std::optional<PublicKey> key = parsePublicKey(trimBlanks(text.substr(0, comma)));
        // The count is tested before adding, so a third key makes the whole setting fail instead
        // of being dropped.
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

std::string signedMessage(SignedRole role, std::int32_t version, std::string_view text) {
    std::string message(DOMAIN_LINE);
    if (role == SignedRole::Manifest) {
        message += "manifest\n";
    } else if (role == SignedRole::News) {
        message += "news\n";
    } else if (role == SignedRole::Mirrors) {
        message += "mirrors\n";
    } else {
        // For the file list of version 12 the text is preceded by "file-list\n12\n" after the
        // domain line, so a list signed for version 11 does not verify as version 12.
        message += role == SignedRole::FileList ? "file-list\n" : "chunk-list\n";
        message += std::to_string(version) + "\n";
    }
    message += text;
    return message;
}

bool hasExpired(std::int64_t expiresAt, std::int64_t nowSeconds) {
    if (expiresAt == NEVER_EXPIRES) {
        return false;
    }
    // The first comparison ensures that the difference is positive before it is measured. With an
    // expiry of 1,000,000 the manifest still holds at 1,086,400 and is stale from 1,086,401.
    return nowSeconds > expiresAt && nowSeconds - expiresAt > EXPIRY_TOLERANCE_S;
}

SignatureCheck checkSignatures(const TrustedKeys& keys, std::string_view signatureText,
                               std::string_view message) {
    const std::optional<std::vector<Signature>> signatures = parseSignatureFile(signatureText);
    if (!signatures) {
        return SignatureCheck::Malformed;
    }
    // UnknownKey stands until some signature carries a trusted key's id. Missing is never returned
    // here, so the caller has to report an absent file itself.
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
            // A failed signature does not end the search, since another line or the other trusted
            // key may still verify.
            outcome = SignatureCheck::BadSignature;
        }
    }
    return outcome;
}

const char* describe(SignatureCheck check) {
    // With no default case, a compiler can warn when a new outcome has no sentence; the return
    // after the switch covers values outside the enumeration.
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
