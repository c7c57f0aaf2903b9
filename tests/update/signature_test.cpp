// Reading signature files, public keys and the key setting: only exact forms pass.
#include "update/signature.h"

#include <gtest/gtest.h>

namespace {

const std::string ID = "0123456789abcdef";
// 64 zero bytes in Base64.
const std::string ZEROS = std::string(86, 'A') + "==";
const std::string LINE = "ed25519 " + ID + " " + ZEROS;
// The raw key of 32 zero bytes, and with its last byte 0x01.
const std::string KEY_ZERO = std::string(43, 'A') + "=";
const std::string KEY_ONE = std::string(42, 'A') + "E=";

TEST(SignatureFileTest, OnlyWellFormedFilesAreRead) {
    const std::pair<std::string, std::size_t> accepted[] = {
        // clang-format off
        {LINE + "\n", 1},
        {LINE, 1},
        {LINE + "\r\n", 1},
        {LINE + "\n" + LINE + "\n", 2},
        {LINE + "\r\n" + LINE, 2},
        // clang-format on
    };
    for (const auto& [text, count] : accepted) {
        const auto signatures = parseSignatureFile(text);
        ASSERT_TRUE(signatures) << text;
        EXPECT_EQ(signatures->size(), count) << text;
        EXPECT_EQ(signatures->front().keyId, ID);
    }
    std::string nine;
    for (int i = 0; i < 9; ++i) {
        nine += LINE + "\n";
    }
    const std::string refused[] = {
        "",
        "\n",
        LINE + "\n\n",
        "\n" + LINE,
        LINE + "\n\n" + LINE,
        LINE + " ",
        " " + LINE,
        "ed25519  " + ID + " " + ZEROS,
        "ed448 " + ID + " " + ZEROS,
        "ED25519 " + ID + " " + ZEROS,
        "ed25519 0123456789ABCDEF " + ZEROS,
        "ed25519 0123456789abcde " + ZEROS,
        "ed25519 " + ID + ZEROS,
        "ed25519 " + ID + " " + std::string(87, 'A') + "=",    // 65 bytes
        "ed25519 " + ID + " " + std::string(84, 'A') + "==",   // 63 bytes
        "ed25519 " + ID + " " + std::string(85, 'A') + "B==",  // not canonical
        "ed25519 " + ID + " " + std::string(86, 'A') + "=!",
        LINE + "\r\r",
        "ed25519 " + ID + " " + std::string(40, 'A') + "\n" + std::string(46, 'A') + "==",
        LINE + " extra",
        LINE + std::string(1, '\0'),
        nine,
        LINE + "\n" + std::string(SIGNATURE_FILE_LIMIT, '#'),
    };
    for (const std::string& text : refused) {
        EXPECT_FALSE(parseSignatureFile(text)) << text;
    }
}

TEST(SignatureFileTest, WrittenLinesReadBack) {
    Signature signature;
    signature.keyId = ID;
    signature.bytes.fill(0x01);
    signature.bytes[63] = 0x02;
    const std::string line = signatureLine(signature);
    EXPECT_EQ(line.back(), '\n');
    const auto read = parseSignatureFile(line);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->front().bytes, signature.bytes);
}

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
        ASSERT_EQ(keys.has_value(), count.has_value()) << text;
        if (keys) {
            EXPECT_EQ(keys->size(), *count) << text;
        }
    }
    const std::optional<PublicKey> one = parsePublicKey(KEY_ONE);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->bytes[31], 1);
    EXPECT_EQ(one->base64(), KEY_ONE);
    EXPECT_EQ(one->id().size(), 16u);
    EXPECT_NE(one->id(), parsePublicKey(KEY_ZERO)->id());
}

TEST(SignedMessageTest, RoleAndVersionAreBoundToTheText) {
    const std::string text = "game_version = 5\n";
    const std::string messages[] = {
        signedMessage(SignedRole::Manifest, 0, text),
        signedMessage(SignedRole::FileList, 5, text),
        signedMessage(SignedRole::FileList, 6, text),
        signedMessage(SignedRole::FileList, 56, ""),
    };
    for (std::size_t i = 0; i < std::size(messages); ++i) {
        for (std::size_t j = i + 1; j < std::size(messages); ++j) {
            EXPECT_NE(messages[i], messages[j]);
        }
    }
    // The version is a whole line: list 5 of "6..." is not list 56 of "...".
    EXPECT_NE(signedMessage(SignedRole::FileList, 5, "6\n"),
              signedMessage(SignedRole::FileList, 56, "\n"));
    EXPECT_EQ(messages[0].substr(messages[0].size() - text.size()), text);
}

}  // namespace
