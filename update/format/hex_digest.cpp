/*
 * Converts bytes and CRC values to hexadecimal text and checks or upper-cases such text, keeping
 * no state between calls.
 */
#include "update/format/hex_digest.h"

#include <cstdio>

namespace {

constexpr char LOWER_DIGITS[] = "0123456789abcdef";

}  // namespace

std::string lowerHex(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // The high four bits come first, so the byte 0x3A becomes "3a".
        text.push_back(LOWER_DIGITS[bytes[i] >> 4]);
        text.push_back(LOWER_DIGITS[bytes[i] & 0x0F]);
    }
    return text;
}

bool isLowerHex(std::string_view text, std::size_t digits) {
    return text.size() == digits && text.find_first_not_of(LOWER_DIGITS) == std::string_view::npos;
}

std::string crc32Hex(std::uint32_t crc) {
    char hex[9];
    // Eight digits and the terminating zero fill the nine bytes exactly; 0x1F gives "0000001F".
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(crc));
    return hex;
}

std::string upperCaseCrc(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}
