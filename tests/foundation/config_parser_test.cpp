/*
 * Checks how configuration text becomes a tree of sections: which texts are refused, how keys,
 * values and header names are cut, and how header depth decides the parent. Most tests build a
 * Parsed, which feeds the text through its own stream and parses it at once, and then look at the
 * root section. Malformed text surfaces as a runtime_error, which errorOf turns into a string to
 * compare. Each section keeps sorted maps for lookup and separate lists for the order in the file.
 * The last test builds its tree by hand, because only its destruction matters.
 */
#include "foundation/config_parser.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A document together with the stream it reads, parsed on construction.
struct Parsed {
    explicit Parsed(const std::string& text) : input(text) { document.parse(); }
    // Must stay declared before document: members are initialised in the order of declaration, and
    // document is given this stream.
    std::istringstream input;
    ConfigDocument document{input};
};

// The message of the error the text fails with, or the empty text when it parses.
std::string errorOf(const std::string& text) {
    // The constructor parses, so the error leaves it and no Parsed exists afterwards. An exception
    // of another type is not caught and fails the calling test.
    try {
        Parsed parsed(text);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

std::vector<std::string> sectionNames(const ConfigSection& section) {
    std::vector<std::string> names;
    for (auto entry : section.sectionOrder) {
        names.push_back(entry->first);
    }
    return names;
}

TEST(ConfigParserTest, MalformedTextsFailWithTextAndLineNumber) {
    const std::pair<std::string, std::string> cases[] = {
        {"a=1\na=2", "duplicated key found on line #2"},
        {"a=1\r\na = 2\r\n", "duplicated key found on line #2"},
        {"[x]\nk=1\n[y]\nk=1\nk=2", "duplicated key found on line #5"},
        {"[[x]]", "section with wrong depth on line #1"},
        {"[a]\n[[[b]]]", "section with wrong depth on line #2"},
        {"[a]\n[[b]]\n[c]\n[a]", "duplicate section name on the same level on line #4"},
        {"[a]\n[a]", "duplicate section name on the same level on line #2"},
        {"# comment\n\n; comment\nword", "no '=' found on line #4"},
        {"  # not a comment", "no '=' found on line #1"},
        {std::string(11, '\n') + "x", "no '=' found on line #12"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(errorOf(text), expected) << text;
    }
}

TEST(ConfigParserTest, ValuesAreTrimmedAndCutAtTheCommentMark) {
    // Blanks are trimmed before the comment is cut, so "5 # note" leaves "5 " with its space. A
    // ';' ahead of a '#' stays in the value: "a;b#c" gives "a;b", while "a;b" alone gives "a". The
    // first '=' divides the line, and marks to the left of it belong to the key.
    const struct {
        std::string line;
        std::string key;
        std::string value;
    } cases[] = {
        {"key = 5 # note", "key", "5 "},
        {"key = a;b#c", "key", "a;b"},
        {"key = a;b", "key", "a"},
        {"key = #x", "key", ""},
        {"key = v ; c", "key", "v "},
        {"key=1\r", "key", "1"},
        {"\t key \t=\t v w \t", "key", "v w"},
        {"=x", "", "x"},
        {"a = b = c", "a", "b = c"},
        {"  ;x = 1", ";x", "1"},
        {"k#1 = v", "k#1", "v"},
    };
    for (const auto& [line, key, value] : cases) {
        Parsed parsed(line);
        ASSERT_EQ(parsed.document.root.keys.size(), 1u) << line;
        EXPECT_EQ(parsed.document.root.keys.begin()->first, key) << line;
        EXPECT_EQ(parsed.document.root.value(key), value) << line;
    }
}

TEST(ConfigParserTest, HeaderNamesDropAsManyCharactersAsTheDepth) {
    // The closing characters are dropped by count, whatever they are: "[abc" has depth 1 and loses
    // its "c", and "[[bcde" loses two at each end and leaves "bc". When fewer characters remain
    // than the depth, as in "[[b", the rest is kept.
    const std::pair<std::string, std::string> cases[] = {
        {"[abc]", "abc"},     {"[abc", "ab"},   {"[ abc ]", " abc "}, {"[a]]", "a]"},
        {"[a] # x", "a] # "}, {"[", ""},        {"[]", ""},           {"[[b]]", "b"},
        {"[[b", "b"},         {"[[bcde", "bc"},
    };
    for (const auto& [header, name] : cases) {
        // Deeper headers need a parent at depth 1 first.
        const std::string text = header.starts_with("[[") ? "[p]\n" + header : header;
        Parsed parsed(text);
        const ConfigSection& parent =
            header.starts_with("[[") ? parsed.document.root.sections.at("p") : parsed.document.root;
        EXPECT_EQ(sectionNames(parent), std::vector<std::string>{name}) << header;
    }
}

TEST(ConfigParserTest, HeadersNestByDepthAndClimbBackUp) {
    // The header [c] climbs from depth 2 to 1 and [e] from depth 3 to 1. The name b appears twice
    // without clashing, because its parents differ.
    Parsed parsed(
        "top = 1\n"
        "[a]\n"
        "k = a\n"
        "[[b]]\n"
        "k = ab\n"
        "[c]\n"
        "k = c\n"
        "[[b]]\n"
        "k = cb\n"
        "[[[d]]]\n"
        "[e]\n");
    const ConfigSection& root = parsed.document.root;
    EXPECT_EQ(root.value("top"), "1");
    EXPECT_EQ(sectionNames(root), (std::vector<std::string>{"a", "c", "e"}));

    const ConfigSection& a = root.sections.at("a");
    const ConfigSection& ab = a.sections.at("b");
    const ConfigSection& cb = root.sections.at("c").sections.at("b");
    EXPECT_EQ(a.value("k"), "a");
    EXPECT_EQ(ab.value("k"), "ab");
    EXPECT_EQ(cb.value("k"), "cb");
    EXPECT_EQ(a.depth, 1u);
    EXPECT_EQ(ab.depth, 2u);
    EXPECT_EQ(cb.sections.at("d").depth, 3u);
    // Parents are compared by address: the link must lead to the very section held in the tree,
    // not to an equal copy.
    EXPECT_EQ(ab.parent, &a);
    EXPECT_EQ(a.parent, &root);
    EXPECT_EQ(root.parent, nullptr);
    EXPECT_EQ(root.depth, 0u);
    // The text has eleven lines, and the newline at its end does not count as a twelfth.
    EXPECT_EQ(parsed.document.lineNumber, 11u);
}

TEST(ConfigParserTest, KeepsFileOrderBesideTheSortedMaps) {
    Parsed parsed("b = 1\na = 2\nab = 3\n[z]\n[y]\n");
    const ConfigSection& root = parsed.document.root;
    std::vector<std::string> fileOrder;
    for (auto entry : root.keyOrder) {
        fileOrder.push_back(entry->first);
    }
    std::vector<std::string> sorted;
    for (const auto& [key, value] : root.keys) {
        sorted.push_back(key);
    }
    EXPECT_EQ(fileOrder, (std::vector<std::string>{"b", "a", "ab"}));
    EXPECT_EQ(sorted, (std::vector<std::string>{"a", "ab", "b"}));
    EXPECT_EQ(sectionNames(root), (std::vector<std::string>{"z", "y"}));
}

TEST(ConfigParserTest, EmptyAndCommentOnlyTextsGiveAnEmptyRoot) {
    // The third text ends in a line of spaces and a carriage return, which counts as blank and
    // does not fail for want of '='.
    for (const std::string text : {"", "\n\n", "# a = 1\n;[x]\n   \r\n"}) {
        Parsed parsed(text);
        EXPECT_TRUE(parsed.document.root.keys.empty()) << text;
        EXPECT_TRUE(parsed.document.root.sections.empty()) << text;
        // Asking for an absent key gives the empty text, not an error.
        EXPECT_EQ(parsed.document.root.value("a"), "");
    }
}

TEST(ConfigParserTest, DeepNestingParsesAndClimbsBackToTheRoot) {
    constexpr std::size_t DEPTH = 2000;
    std::string text;
    for (std::size_t depth = 1; depth <= DEPTH; ++depth) {
        // A header of depth d takes 2d + 2 characters, so 2000 of them make 4,006,000. The same
        // name at every level is no duplicate, since each has another parent.
        text += std::string(depth, '[') + "s" + std::string(depth, ']') + "\n";
    }
    text += "k = deepest\n[back]\nk = top\n";
    Parsed parsed(text);

    const ConfigSection* section = &parsed.document.root.sections.at("s");
    // Each level has a single child here, so following the first one reaches the deepest section,
    // with no recursion in the test.
    while (!section->sections.empty()) {
        section = &section->sections.begin()->second;
    }
    EXPECT_EQ(section->depth, DEPTH);
    EXPECT_EQ(section->value("k"), "deepest");
    EXPECT_EQ(parsed.document.root.sections.at("back").value("k"), "top");
}

TEST(ConfigParserTest, AVeryDeepTreeIsDestroyedWithoutExhaustingTheStack) {
    // Far deeper than a call per level would fit into a thread's stack.
    auto root = std::make_unique<ConfigSection>();
    ConfigSection* section = root.get();
    for (std::uint64_t depth = 1; depth <= 300000; ++depth) {
        ConfigSection& child = section->sections["s"];
        // No parser runs here, so depth and parent are filled in by hand. As text, 300,000 nested
        // headers would need about 90 billion brackets.
        child.depth = depth;
        child.parent = section;
        section = &child;
    }
    // This is the step under test. A destructor that called itself once per level would crash the
    // whole program here, so reaching the next line is the check.
    root.reset();
    SUCCEED();
}

}  // namespace
