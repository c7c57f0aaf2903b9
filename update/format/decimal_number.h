// Decimal numbers as the server's texts and the tool's command line write them. The
// launcher reads a number the lenient way of strtol, so a manifest or list written by
// hand still works; the tool asks for the exact form it writes itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Decimal text to a signed 32-bit number like strtol with base 10: leading white
// space, an optional sign, digits up to the first non-digit. Anything else, and any
// value outside the 32-bit range, gives 0.
std::int32_t parseIntOrZero(const std::string& text);

// The same for a size of the file list, in the signed 64-bit range.
std::int64_t parseSizeOrZero(const std::string& text);

// A positive number written exactly as std::to_string writes it (no sign, blank or
// leading zero), as version folders and the tool's options are; nothing otherwise.
std::optional<std::int32_t> parsePositiveNumber(const std::string& text);

// A size that is nothing but decimal digits, as the publisher's own records hold it;
// nothing otherwise.
std::optional<std::uint64_t> parseExactSize(std::string_view text);
