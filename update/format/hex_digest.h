// Digests written as hexadecimal text, the one form the server's texts and the
// signature files give them: SHA-256 digests and key ids in lower case, CRC-32 values
// as 8 upper-case digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A SHA-256 digest is this many bytes, and this many digits as lower-case hexadecimal.
constexpr std::size_t SHA256_BYTES = 32;
constexpr std::size_t SHA256_HEX_DIGITS = 2 * SHA256_BYTES;

// `count` bytes as two lower-case digits each.
std::string lowerHex(const std::uint8_t* bytes, std::size_t count);

// True when `text` is `digits` lower-case hexadecimal digits and nothing else.
bool isLowerHex(std::string_view text, std::size_t digits);

// A CRC-32 value as 8 upper-case hexadecimal digits.
std::string crc32Hex(std::uint32_t crc);

// A listed CRC-32 as the launcher compares it: upper case as the C locale has it,
// where only the letters a to z change.
std::string upperCaseCrc(std::string text);
