// The one rule for paths that come from outside (the file list, the install
// record): they name files relative to the game directory and must never lead out
// of it.
#pragma once

#include <string>

// True when `path` (bytes in the system code page, `\` or `/` between names) is a
// plain relative path: not empty, no NUL byte, no leading separator, no drive or
// other colon, and no parent reference among its names. A name made only of dots and
// blanks with two or more dots counts as a parent reference, because some file
// systems drop trailing dots and blanks from names. A name that a system reserves for a
// device is refused too (see `namesDevice`).
bool isSafeRelativePath(const std::string& path);

// True when one of the names in `path` names a device rather than a file on systems
// that reserve device names in every folder: CON, PRN, AUX, NUL, CONIN$, CONOUT$,
// COM1 to COM9 and LPT1 to LPT9 (also with a superscript 1, 2 or 3), in any case,
// with or without an extension, and with trailing dots or blanks ("nul", "Aux.txt",
// "com1 .log", "lpt1...").
bool namesDevice(const std::string& path);
