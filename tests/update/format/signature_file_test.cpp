// Reading signature files: only exact forms pass.
#include "update/format/signature_file.h"

#include <gtest/gtest.h>

namespace {

// A key id is exactly 16 lower-case hex digits; the refused cases include one in upper case and
// one of 15.
const std::string ID = "0123456789abcdef";
// 64 zero bytes in Base64.
const std::string ZEROS = std::string(86, 'A') + "==";
// One blank between the fields, no line end: each case adds its own.
const std::string LINE = "ed25519 " + ID + " " + ZEROS;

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
        // Stops here on a refusal, since the next lines dereference the result.
        ASSERT_TRUE(signatures) << text;
        EXPECT_EQ(signatures->size(), count) << text;
        EXPECT_EQ(signatures->front().keyId, ID);
    }
    // Each of the nine lines is well formed, so the text is refused for its amount alone.
    std::string nine;
    for (int i = 0; i < 9; ++i) {
        nine += LINE + "\n";
    }
    // 64 bytes take 86 Base64 characters and "==". Those characters hold 516 bits for 512 bits of
    // data, so the last has four spare bits that must be zero. 'B' sets one of them: it would
    // decode to the same bytes, giving one signature two spellings.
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
    // A last byte unlike the others shows a lost or misplaced end, which 64 equal bytes would
    // hide.
    signature.bytes[63] = 0x02;
    const std::string line = signatureLine(signature);
    EXPECT_EQ(line.back(), '\n');
    const auto read = parseSignatureFile(line);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->front().bytes, signature.bytes);
}

}  // namespace
