/*
 * A manifest is read with parseManifest and written with manifestText, and the tests check both
 * directions and that they agree. Reading has two levels of failure: a bad value only resets its
 * own field, while broken syntax refuses the whole text and leaves a fault message. An absent
 * expiry and an unreadable one must stay distinct, because the first means no limit and the second
 * means expired.
 */
#include "update/format/manifest_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

const std::string DIGEST = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// Without a last argument the expected manifest has no expiry, which is also what a text without
// an "expires" key reads as. The two digests keep their defaults and are set by the tests that
// need them.
ManifestFields fields(std::int32_t game, std::int32_t launcher, std::string checksum,
                      std::int64_t size, std::int64_t expiresAt = NEVER_EXPIRES) {
    return {game, launcher, std::move(checksum), size, expiresAt};
}

// What the launcher, publish, verify and prune all read from a manifest.
TEST(ParseManifestTest, ReadsTheRootKeysAndRefusesAMalformedText) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<ManifestFields> expected;
    };
    // A game_version under [mirrors] neither replaces the root key nor counts as its duplicate,
    // but a second one at the root refuses the text. Both '#' and ';' start a comment after a
    // value, so "abc;def" leaves "abc". Versions are held to 32 bits, so 4294967297 (2^32 + 1)
    // gives 0 rather than wrapping to 1, while the same number is a valid launcher size.
    const Case cases[] = {
        {"as published",
         "game_version = 7\nlauncher_version = 101\nlauncher_checksum = " + DIGEST +
             "\nlauncher_size = 1048576\n",
         fields(7, 101, DIGEST, 1048576)},
        {"other keys ignored", "update_servers = 2\nmotd = hi\ngame_version = 7\n",
         fields(7, 0, "", 0)},
        {"keys under a section are not seen", "game_version = 7\n[mirrors]\ngame_version = 9\n",
         fields(7, 0, "", 0)},
        {"comment after the value", "game_version = 7 # seven\n", fields(7, 0, "", 0)},
        {"decimal point ends the number", "launcher_version = 1.02\n", fields(0, 1, "", 0)},
        {"not a number", "game_version = seven\n", fields(0, 0, "", 0)},
        {"outside 32 bits", "game_version = 4294967297\n", fields(0, 0, "", 0)},
        {"a launcher size beyond 32 bits", "launcher_size = 4294967297\n",
         fields(0, 0, "", 4294967297)},
        {"digest cut at a comment mark", "launcher_checksum = abc;def\n", fields(0, 0, "abc", 0)},
        {"CR LF line ends", "game_version = 7\r\n", fields(7, 0, "", 0)},
        {"an expiry", "game_version = 7\nexpires = 1767225600\n", fields(7, 0, "", 0, 1767225600)},
        // An expiry the tool could not have written reads as long past, never as none.
        {"an empty expiry", "expires =\n", fields(0, 0, "", 0, ALREADY_EXPIRED)},
        {"an expiry of 0", "expires = 0\n", fields(0, 0, "", 0, ALREADY_EXPIRED)},
        {"a negative expiry", "expires = -5\n", fields(0, 0, "", 0, ALREADY_EXPIRED)},
        {"an expiry in words", "expires = soon\n", fields(0, 0, "", 0, ALREADY_EXPIRED)},
        {"an expiry past 64 bits", "expires = 99999999999999999999\n",
         fields(0, 0, "", 0, ALREADY_EXPIRED)},
        {"empty text", "", fields(0, 0, "", 0)},
        {"line without '='", "game_version = 7\nstray\n", std::nullopt},
        {"duplicated key", "game_version = 7\ngame_version = 8\n", std::nullopt},
        {"section too deep", "game_version = 7\n[[deep]]\n", std::nullopt},
    };
    for (const Case& c : cases) {
        const ManifestReading reading = parseManifest(c.text);
        EXPECT_EQ(reading.fields, c.expected) << c.name;
        // Fields and fault exclude each other: a reading has fields exactly when its fault is
        // empty, so a caller may test either.
        EXPECT_EQ(reading.fault.empty(), c.expected.has_value()) << c.name;
    }
}

// Lines are counted from 1 in the message.
TEST(ParseManifestTest, AFaultSaysWhereItIs) {
    EXPECT_EQ(parseManifest("game_version\n").fault, "no '=' found on line #1");
}

TEST(ManifestTextTest, WritesTheFourKeysThatAreReadBack) {
    // 3000000000 is above INT32_MAX, so the size would not survive a path through 32 bits.
    const ManifestFields written = fields(12, 102, DIGEST, 3000000000);
    const std::string text = manifestText(written);
    EXPECT_EQ(text, "game_version = 12\nlauncher_version = 102\nlauncher_checksum = " + DIGEST +
                        "\nlauncher_size = 3000000000\n");
    EXPECT_EQ(parseManifest(text).fields, written);
    // An unset checksum still gets its line, with nothing after the '=', and reads back as an
    // empty string. No "expires" line is written, as writing one for a manifest without expiry
    // would change its meaning.
    EXPECT_EQ(manifestText(ManifestFields{}),
              "game_version = 0\nlauncher_version = 0\nlauncher_checksum = \nlauncher_size = 0\n");
    EXPECT_EQ(parseManifest(manifestText(ManifestFields{})).fields, ManifestFields{});
    const ManifestFields expiring = fields(12, 102, DIGEST, 30, 1767225600);
    EXPECT_EQ(manifestText(expiring),
              manifestText(fields(12, 102, DIGEST, 30)) + "expires = 1767225600\n");
    EXPECT_EQ(parseManifest(manifestText(expiring)).fields, expiring);
}

// A signed manifest binds the news and the mirror list served with it by their digests;
// each key is written only when set, and a manifest without them reads as binding none.
TEST(ManifestTextTest, TheDigestsOfTheNewsAndTheMirrorListAreWrittenWhenSet) {
    const std::string OTHER(64, 'e');
    ManifestFields bound = fields(12, 102, DIGEST, 30, 1767225600);
    bound.newsSha256 = DIGEST;
    bound.mirrorsSha256 = OTHER;
    // The order of the text is fixed: the digests come after the four basic keys and before
    // "expires", which stays last. A signature covers exact bytes, so moving a key changes what is
    // signed.
    EXPECT_EQ(manifestText(bound), manifestText(fields(12, 102, DIGEST, 30)) +
                                       "news_sha256 = " + DIGEST + "\nmirrors_sha256 = " + OTHER +
                                       "\nexpires = 1767225600\n");
    EXPECT_EQ(parseManifest(manifestText(bound)).fields, bound);
    ManifestFields newsOnly = fields(3, 0, "", 0);
    newsOnly.newsSha256 = DIGEST;
    EXPECT_EQ(parseManifest(manifestText(newsOnly)).fields, newsOnly);
    // An unset digest leaves out its key altogether, unlike the empty launcher_checksum.
    EXPECT_EQ(manifestText(newsOnly).find("mirrors_sha256"), std::string::npos);
}

}  // namespace
