/*
 * Checks how parseMirrorList turns text into addresses: blanks around a line are trimmed, comments
 * and empty lines dropped, and a repeated address kept once at its first place.
 */
#include "update/format/mirror_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MirrorListTest, ParsesAMirrorList) {
    struct Case {
        std::string text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"", {}},
        {"http://a.example/\n", {"http://a.example/"}},
        {"# mirrors of the game\r\n  b.example:8080 \r\n\r\n#c.example\nd.example",
         {"b.example:8080", "d.example"}},
        {"a\nb\na\n", {"a", "b"}},
        {"\t \n#\n", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseMirrorList(c.text), c.expected) << c.text;
    }
    // The forty names all differ, so only the cap can shorten this list, not the removal of
    // duplicates.
    std::string many;
    for (int index = 0; index < 40; ++index) {
        many += "m" + std::to_string(index) + ".example\n";
    }
    EXPECT_EQ(parseMirrorList(many).size(), MAX_MIRRORS);
    // Past the size limit, nothing more is read.
    const std::string padded = "a\n" + std::string(MIRROR_LIST_LIMIT, '#') + "\nb\n";
    // The comment line alone fills the limit, so "b" lies beyond it.
    EXPECT_EQ(parseMirrorList(padded), std::vector<std::string>{"a"});
}

}  // namespace
