// The one rule for paths that come from outside (the patch file list, the install
// record): they name files relative to the game directory and must never lead out
// of it.
#pragma once

#include <string>

// True when `path` (bytes in the system code page, `\` or `/` between names) is a
// plain relative path: not empty, no NUL byte, no leading separator, no drive or
// other colon, and no parent reference among its names. A name made only of dots and
// blanks with two or more dots counts as a parent reference, because some file
// systems drop trailing dots and blanks from names.
bool isSafeRelativePath(const std::string& path);
