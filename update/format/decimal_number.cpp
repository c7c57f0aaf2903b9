/*
 * Turns decimal text into integers in two manners: the strtol family, where 0 stands for failure
 * as well as for zero, and exact readers that return nothing unless the whole text is the number.
 */
#include "update/format/decimal_number.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>

std::int32_t parseIntOrZero(const std::string& text) {
    // strtol needs a terminated string; the copy also ends the text at a NUL.
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtol sets errno only on failure, so an old ERANGE would reject a good value.
    errno = 0;
    long value = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
        return 0;
    }
    return static_cast<std::int32_t>(value);
}

std::int64_t parseSizeOrZero(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE) {
        return 0;
    }
    return static_cast<std::int64_t>(value);
}

std::optional<std::int32_t> parsePositiveNumber(const std::string& text) {
    const std::int32_t value = parseIntOrZero(text);
    // Writing the value back exposes what strtol forgave: "007" reads as 7, which writes as "7"
    // and differs.
    if (value <= 0 || std::to_string(value) != text) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint64_t> parseExactSize(std::string_view text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    // For an unsigned value from_chars takes no blank or sign; stopping before the end rejects
    // "12x".
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}
