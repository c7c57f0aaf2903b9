// The detached signature file of a signed server text (text + ".sig"): text for the
// operator to read, one line per signature, "ed25519 KEY-ID BASE64", where KEY-ID names
// the signing key (the first eight bytes of the SHA-256 of its raw public key, in
// lower-case hexadecimal) and BASE64 holds the 64 raw signature bytes. A release may
// carry one line per key while keys are rotated. Keys and signatures are written in
// the one canonical Base64 form this file also reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr std::size_t SIGNATURE_BYTES = 64;
// The length of a key id in hexadecimal digits.
constexpr std::size_t KEY_ID_DIGITS = 16;
// Limits of a signature file: anything larger is refused unread.
constexpr std::size_t SIGNATURE_FILE_LIMIT = 4096;
constexpr std::size_t MAX_SIGNATURE_LINES = 8;

struct Signature {
    std::string keyId;
    std::array<std::uint8_t, SIGNATURE_BYTES> bytes{};
};

// Reads a signature file. Nothing when anything in it is not a well-formed signature
// line (blank lines within it included), when it has no line or too many, or when it
// is larger than SIGNATURE_FILE_LIMIT. Lines may end in CR LF; the last line end may
// be missing.
std::optional<std::vector<Signature>> parseSignatureFile(std::string_view text);

// One line of a signature file, with its line end.
std::string signatureLine(const Signature& signature);

// `count` bytes in Base64.
std::string encodeBase64(const std::uint8_t* bytes, std::size_t count);

// Exactly `count` bytes in their one canonical Base64 form into `bytes`: re-encoding
// the decoded bytes must give the text back, so no other spelling of the same bytes
// passes. False otherwise.
bool decodeCanonicalBase64(std::string_view text, std::uint8_t* bytes, std::size_t count);
