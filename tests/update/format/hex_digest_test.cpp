/*
 * Checks the hex spellings used for digests and CRCs: lower case for byte strings, eight
 * upper-case digits for CRCs.
 */
#include "update/format/hex_digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LowerHexTest, TwoDigitsPerByte) {
    const std::vector<std::uint8_t> bytes = {0x00, 0x0f, 0xa0, 0xff, 0x5c};
    EXPECT_EQ(lowerHex(bytes.data(), bytes.size()), "000fa0ff5c");
    EXPECT_EQ(lowerHex(bytes.data(), 0), "");
}

TEST(IsLowerHexTest, TheExactNumberOfLowerCaseDigits) {
    const std::pair<std::string, bool> cases[] = {
        {"0123abcd", true},   {"0123ABCD", false}, {"0123abc", false},
        {"0123abcde", false}, {"0123abcg", false}, {"", false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(isLowerHex(text, 8), expected) << text;
    }
    // Zero digits asked for and none given is a match, not a failure.
    EXPECT_TRUE(isLowerHex("", 0));
}

// 0xab12ef has six digits, so two zeros are padded in front.
TEST(Crc32HexTest, EightUpperCaseDigits) {
    EXPECT_EQ(crc32Hex(0), "00000000");
    EXPECT_EQ(crc32Hex(0xab12ef), "00AB12EF");
    EXPECT_EQ(crc32Hex(0xffffffff), "FFFFFFFF");
}

// The byte \xe4 must pass unchanged, which a locale-aware toupper would not guarantee.
TEST(UpperCaseCrcTest, OnlyTheLettersAToZChange) {
    EXPECT_EQ(upperCaseCrc("00ab12ef"), "00AB12EF");
    EXPECT_EQ(upperCaseCrc("\xe4x\r"), "\xe4X\r");
    EXPECT_EQ(upperCaseCrc(""), "");
}

}  // namespace
