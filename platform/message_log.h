// The record of every message box shown, which tests read to see what the user was
// shown: when TAVRIN_MESSAGE_LOG names a file, each box is appended to it as one record
// "caption<TAB>text<NUL>\n". Used by the systems' own message boxes; not part of the
// platform's API.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

// Appends the box to the record; nothing when no record is asked for or it cannot be
// opened. Any thread may call it.
void appendToMessageLog(const std::wstring& text, const std::wstring& caption);

// The file TAVRIN_MESSAGE_LOG names, opened for appending bytes; null when the variable
// is not set or empty, or the file cannot be opened. Each system reads the variable
// and opens the file its own way.
std::FILE* openMessageLog();

}  // namespace platform
