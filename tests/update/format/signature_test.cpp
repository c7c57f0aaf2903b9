// Reading public keys and the key setting: only exact forms pass.
#include "update/format/signature.h"

#include <gtest/gtest.h>

#include "update/format/manifest_format.h"

namespace {

// The raw key of 32 zero bytes, and with its last byte 0x01.
const std::string KEY_ZERO = std::string(43, 'A') + "=";
// The last character before "=" holds the low four bits of byte 31 and then two spare bits. "E" is
// 000100, so byte 31 becomes 0001 and the spare bits stay zero. "B" is 000001, which sets a spare
// bit, and so the row that uses it below is refused.
const std::string KEY_ONE = std::string(42, 'A') + "E=";

// An empty optional means the text was refused, while a count of 0 means a blank setting that is
// valid and names no key. One line end or outer spaces are tolerated, but a second line end, an
// empty entry beside a comma or a key one character short refuses the whole text.
TEST(PublicKeyTest, KeysAndTheKeySettingAreReadExactly) {
    const std::pair<std::string, std::optional<std::size_t>> settings[] = {
        {"", 0},
        {"  ", 0},
        {KEY_ZERO, 1},
        {KEY_ZERO + "\n", 1},
        {KEY_ZERO + "\r\n", 1},
        {" " + KEY_ZERO + " ", 1},
        {KEY_ZERO + "," + KEY_ONE, 2},
        {KEY_ZERO + ", " + KEY_ONE, 2},
        {KEY_ZERO + "," + KEY_ONE + "," + KEY_ZERO, std::nullopt},
        {KEY_ZERO + ",", std::nullopt},
        {"," + KEY_ZERO, std::nullopt},
        {KEY_ZERO.substr(1), std::nullopt},
        {std::string(42, 'A') + "B=", std::nullopt},  // not canonical
        {std::string(44, 'A'), std::nullopt},
        {std::string(43, '!') + "=", std::nullopt},
        {KEY_ZERO + "\n\n", std::nullopt},
    };
    for (const auto& [text, count] : settings) {
        const std::optional<TrustedKeys> keys = parseTrustedKeys(text);
        // Stops the test on a mismatch, so the count read below is present whenever keys is.
        ASSERT_EQ(keys.has_value(), count.has_value()) << text;
        if (keys) {
            EXPECT_EQ(keys->size(), *count) << text;
        }
    }
    // Reading and writing back must give the same text, and the one changed bit must also change
    // the id.
    const std::optional<PublicKey> one = parsePublicKey(KEY_ONE);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->bytes[31], 1);
    EXPECT_EQ(one->base64(), KEY_ONE);
    EXPECT_EQ(one->id().size(), 16u);
    EXPECT_NE(one->id(), parsePublicKey(KEY_ZERO)->id());
}

// A signature made for one role or version must not fit another, so the signed bytes have to
// differ even when the text is the same.
TEST(SignedMessageTest, RoleAndVersionAreBoundToTheText) {
    const std::string text = "game_version = 5\n";
    // The order matters: the loop and the last checks refer to entries 0, 6 and 7 by index.
    const std::string messages[] = {
        signedMessage(SignedRole::Manifest, 0, text),
        signedMessage(SignedRole::FileList, 5, text),
        signedMessage(SignedRole::FileList, 6, text),
        signedMessage(SignedRole::FileList, 56, ""),
        signedMessage(SignedRole::ChunkList, 5, text),
        signedMessage(SignedRole::ChunkList, 6, text),
        signedMessage(SignedRole::News, 0, text),
        signedMessage(SignedRole::News, 5, text),
        signedMessage(SignedRole::Mirrors, 0, text),
    };
    // Compares each pair once, 36 for nine messages, and skips the two news messages, which are
    // expected to be equal.
    for (std::size_t i = 0; i < std::size(messages); ++i) {
        for (std::size_t j = i + 1; j < std::size(messages); ++j) {
            // A news text is signed for no version: only its role binds it.
            if (i != 6 || j != 7) {
                EXPECT_NE(messages[i], messages[j]) << i << " " << j;
            }
        }
    }
    // The version is a whole line: list 5 of "6..." is not list 56 of "...".
    EXPECT_NE(signedMessage(SignedRole::FileList, 5, "6\n"),
              signedMessage(SignedRole::FileList, 56, "\n"));
    // The text stands unchanged at the end of the message, after whatever binds the role and
    // version.
    EXPECT_EQ(messages[0].substr(messages[0].size() - text.size()), text);
    EXPECT_EQ(messages[6], messages[7]);
}

// The limit itself still counts as valid: at AT + EXPIRY_TOLERANCE_S nothing has expired, one
// second later it has. The INT64_MAX rows need a comparison that does not overflow, as adding the
// tolerance to such an expiry would.
TEST(SignatureExpiryTest, StaleOnlyPastTheTolerance) {
    const std::int64_t AT = 1767225600;
    const struct {
        std::int64_t expiresAt;
        std::int64_t now;
        bool expired;
    } cases[] = {
        {NEVER_EXPIRES, AT * 2, false},
        {AT, AT - 1, false},
        {AT, AT, false},
        {AT, AT + EXPIRY_TOLERANCE_S, false},
        {AT, AT + EXPIRY_TOLERANCE_S + 1, true},
        {ALREADY_EXPIRED, AT, true},
        {INT64_MAX, AT, false},
        {AT, INT64_MAX, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hasExpired(c.expiresAt, c.now), c.expired) << c.expiresAt << " at " << c.now;
    }
}

}  // namespace
