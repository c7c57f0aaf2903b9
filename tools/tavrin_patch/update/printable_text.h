// Texts that come from an update server (file names from the list, problem reports,
// status texts) made safe to print: a name holding a terminal escape sequence must not
// move the cursor, recolour the terminal or hide what was printed before it.
#pragma once

#include <string>

// UTF-8 of `text` with every control character (U+0000 to U+001F, U+007F and U+0080 to
// U+009F) written as a visible escape: \xHH for the first two groups, \u00HH for the
// third.
std::string printableLine(const std::wstring& text);

// The same, line by line: line feeds between lines stay line feeds.
std::string printableLines(const std::wstring& text);

// `text` as a quoted JSON string in UTF-8: quotes and backslashes escaped, every
// control character as \u00HH.
std::string jsonString(const std::wstring& text);
