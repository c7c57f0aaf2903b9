/*
 * Checks how splitLines cuts a text under four sets of rules, which differ in what happens to a
 * carriage return and to a last line without a line feed. One table pairs texts and rules with the
 * expected lines, and linesOf runs each row.
 */
#include "foundation/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

constexpr LineRules KEPT{CarriageReturn::Kept, UnendedLine::Counted};
// At most one carriage return goes from the end of a line: "a\r\r\n" gives "a\r".
constexpr LineRules DROPPED{CarriageReturn::Dropped, UnendedLine::Counted};
constexpr LineRules WHEN_ENDED{CarriageReturn::DroppedWhenEnded, UnendedLine::Counted};
constexpr LineRules ENDED_ONLY{CarriageReturn::Kept, UnendedLine::Dropped};

// The views point into text, so they are copied into strings of their own before they are
// compared.
Lines linesOf(std::string_view text, LineRules rules) {
    const std::vector<std::string_view> views = splitLines(text, rules);
    return {views.begin(), views.end()};
}

TEST(TextLinesTest, EachRuleCutsTheSameTextsItsOwnWay) {
    struct Case {
        const char* text;
        LineRules rules;
        Lines lines;
    };
    const Case cases[] = {
        {"", KEPT, {}},
        {"", ENDED_ONLY, {}},
        {"\n", KEPT, {""}},
        {"a", KEPT, {"a"}},
        {"a\n", KEPT, {"a"}},
        {"a\nb", KEPT, {"a", "b"}},
        {"a\n\nb\n", KEPT, {"a", "", "b"}},
        {"a\n\n", KEPT, {"a", ""}},
        // Carriage returns.
        {"a\r\nb\r", KEPT, {"a\r", "b\r"}},
        {"a\r\nb\r", DROPPED, {"a", "b"}},
        {"a\r\nb\r", WHEN_ENDED, {"a", "b\r"}},
        {"a\r\r\n", DROPPED, {"a\r"}},
        {"\r\n", DROPPED, {""}},
        {"\r", DROPPED, {""}},
        {"\r", WHEN_ENDED, {"\r"}},
        {"a\rb\n", DROPPED, {"a\rb"}},
        // A last line without its line feed.
        {"a\nb", ENDED_ONLY, {"a"}},
        {"a\nb\n", ENDED_ONLY, {"a", "b"}},
        {"a", ENDED_ONLY, {}},
        {"a\r\nb\r", ENDED_ONLY, {"a\r"}},
    };
    for (const Case& c : cases) {
        // PrintToString escapes control characters, which keeps "\r" and "\n" readable in a
        // failure message.
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(linesOf(c.text, c.rules), c.lines);
    }
}

}  // namespace
