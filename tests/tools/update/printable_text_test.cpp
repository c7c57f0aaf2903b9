/*
 * Compares three ways of writing text that may hold control characters: for one line, for several
 * lines and as a quoted JSON string. Only the several-line form keeps a line feed, and only JSON
 * escapes quotes and backslashes.
 */
#include "tools/tavrin_patch/update/printable_text.h"

#include <gtest/gtest.h>

namespace {

struct EscapeCase {
    std::wstring text;
    std::string line;   // printableLine
    std::string lines;  // printableLines
    std::string json;   // jsonString
};

TEST(PrintableTextTest, ControlCharactersBecomeVisibleEscapes) {
    // The length 7 is given because a string built from the bare literal would end at its NUL.
    // Character 9b takes the four-digit escape in all three forms.
    const EscapeCase cases[] = {
        {L"data/a.pak", "data/a.pak", "data/a.pak", "\"data/a.pak\""},
        {L"a\x1b[2Jb", "a\\x1b[2Jb", "a\\x1b[2Jb", "\"a\\u001b[2Jb\""},
        {L"one\ntwo\r", "one\\x0atwo\\x0d", "one\ntwo\\x0d", "\"one\\u000atwo\\u000d\""},
        {L"bell\a del\x7f csi\x9b", "bell\\x07 del\\x7f csi\\u009b",
         "bell\\x07 del\\x7f csi\\u009b", "\"bell\\u0007 del\\u007f csi\\u009b\""},
        {std::wstring(L"nul\0end", 7), "nul\\x00end", "nul\\x00end", "\"nul\\u0000end\""},
        {L"say \"hi\" C:\\game", "say \"hi\" C:\\game", "say \"hi\" C:\\game",
         "\"say \\\"hi\\\" C:\\\\game\""},
        {L"файл.pak", "файл.pak", "файл.pak", "\"файл.pak\""},
        {L"", "", "", "\"\""},
    };
    for (const EscapeCase& c : cases) {
        EXPECT_EQ(printableLine(c.text), c.line) << c.line;
        EXPECT_EQ(printableLines(c.text), c.lines) << c.lines;
        EXPECT_EQ(jsonString(c.text), c.json) << c.json;
    }
}

}  // namespace
