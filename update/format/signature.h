// Ed25519 signatures on the texts that vouch for an update: the manifest, the file
// list of a game version, the list of mirrors, and the news (whose links a click opens). The
// operator signs them with a private key; a launcher built with the matching public key accepts
// only texts signed by it. No network here: the update run fetches, this checks.
//
// A signature covers a message that binds the text to its role and, for a file list
// or a chunk list, to its game version, so no signed text can be served in place of
// another:
//   "tavrin-update-signature-1\n" role "\n" [version "\n"] text
// where role is "manifest", "file-list", "chunk-list", "news" or "mirrors" and the version
// is decimal.
//
// A signed manifest may carry an expiry (manifest_format.h); it is part of the signed
// text, so the signature file keeps its form and older launchers read it as before.
//
// The signatures come in a detached signature file (signature_file.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/format/signature_file.h"

constexpr std::size_t PUBLIC_KEY_BYTES = 32;
// An operator rotating keys trusts the old and the new key at once, never more.
constexpr std::size_t MAX_TRUSTED_KEYS = 2;

struct PublicKey {
    std::array<std::uint8_t, PUBLIC_KEY_BYTES> bytes{};

    // The short name of the key written beside its signatures.
    std::string id() const;
    // The raw key in Base64: the form of public key files and of the build setting.
    std::string base64() const;
    bool operator==(const PublicKey&) const = default;
};

// The keys an update's texts must be signed with. None: signatures are not asked for
// and not even fetched.
using TrustedKeys = std::vector<PublicKey>;

// One key in Base64 (44 characters); surrounding blanks and one line end are allowed.
std::optional<PublicKey> parsePublicKey(std::string_view text);

// The build setting's form: empty for none, or one or two keys separated by a comma.
// Nothing when a key is malformed or there are more than two.
std::optional<TrustedKeys> parseTrustedKeys(std::string_view text);

enum class SignedRole { Manifest, FileList, ChunkList, News, Mirrors };

// How far this computer's clock may run ahead of the operator's before a manifest is
// taken for expired: a clock a few hours off must not stop the player's updates.
constexpr std::int64_t EXPIRY_TOLERANCE_S = 24 * 60 * 60;

// Whether a manifest expiring at `expiresAt` (seconds since 1970, or NEVER_EXPIRES) is
// stale at `nowSeconds`, allowing for EXPIRY_TOLERANCE_S.
bool hasExpired(std::int64_t expiresAt, std::int64_t nowSeconds);

// What is signed for `text` in `role`; `version` counts only for the two lists.
std::string signedMessage(SignedRole role, std::int32_t version, std::string_view text);

enum class SignatureCheck {
    Verified,      // a signature of a trusted key holds for the message
    Missing,       // there is no signature file
    Malformed,     // the signature file cannot be read
    UnknownKey,    // no signature names a trusted key
    BadSignature,  // a trusted key's signature does not hold for the message
};

// Checks the signature file `signatureText` against `message`: verified when any line
// naming a trusted key holds.
SignatureCheck checkSignatures(const TrustedKeys& keys, std::string_view signatureText,
                               std::string_view message);

// A sentence for the operator about a check's outcome.
const char* describe(SignatureCheck check);
