/*
 * Four number readers are run over tables of texts, from lenient to strict. parseIntOrZero and
 * parseSizeOrZero take a leading number and answer 0 for failure, so a caller cannot tell a
 * written 0 from an unreadable text. parsePositiveNumber and parseExactSize must match the whole
 * text and return nullopt otherwise.
 */
#include "update/format/decimal_number.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Out of range gives 0 where strtol would clamp: 2147483648 is one past INT32_MAX and reads as 0,
// while both limits convert.
TEST(ParseIntOrZeroTest, ConvertsLikeStrtolAndRejectsTheRest) {
    const std::pair<std::string, std::int32_t> cases[] = {
        {"3", 3},
        {"  3\r\n", 3},
        {"3abc", 3},
        {"+3", 3},
        {"-1", -1},
        {"abc", 0},
        {"", 0},
        {"+", 0},
        {"12345678901", 0},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", 0},
        {"\t42\n7", 42},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parseIntOrZero(text), expected) << '"' << text << '"';
    }
}

TEST(ParseSizeOrZeroTest, ConvertsLikeStrtollAndRejectsTheRest) {
    const std::pair<std::string, std::int64_t> cases[] = {
        {"3", 3},
        {" 4294967296", 4294967296},
        {"12abc", 12},
        {"-5", -5},
        {"abc", 0},
        {"", 0},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", 0},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parseSizeOrZero(text), expected) << '"' << text << '"';
    }
}

// The exact forms the tool writes and asks for: version folders and option values.
TEST(ParsePositiveNumberTest, TakesOnlyTheWrittenForm) {
    // "007" is refused although its value is in range, so one number has one spelling and 7 and
    // 007 cannot both name a version.
    const std::pair<std::string, std::optional<std::int32_t>> cases[] = {
        {"1", 1},
        {"2147483647", INT32_MAX},
        {"0", std::nullopt},
        {"-1", std::nullopt},
        {"007", std::nullopt},
        {"+7", std::nullopt},
        {" 7", std::nullopt},
        {"7 ", std::nullopt},
        {"7a", std::nullopt},
        {"2147483648", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parsePositiveNumber(text), expected) << '"' << text << '"';
    }
}

// Unlike parsePositiveNumber, 0 counts here. "-1" must be refused, since strtoull would wrap it to
// UINT64_MAX.
TEST(ParseExactSizeTest, TakesDigitsOnly) {
    const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
        {"0", 0},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"12abc", std::nullopt},
        {"-1", std::nullopt},
        {" 1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parseExactSize(text), expected) << '"' << text << '"';
    }
}

}  // namespace
