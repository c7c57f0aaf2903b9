// How the file system of this system compares names: two names that fold to the same
// text name one file, and on Windows a short 8.3 alias names the same file as the long
// name it was made for.
#pragma once

#include <string>

namespace platform {

// The name folded as the file system folds case before it compares names: on Windows
// the system's own upper-case table, non-ASCII letters included; elsewhere lower
// case as the C library knows it.
std::wstring caseFoldedName(const std::wstring& name);

// True when `alias` has the shape of a short 8.3 name the system may have made for the
// long name `name` (`PROGRA~1.TXT` for `program files.txt`, the hashed form
// `PR1A2B~1.TXT`, or `PROG~W2D.TXT` as Wine makes them), so that both may name one file. It judges
// by shape only: a true answer means "may", which is what keeping two entries apart needs.
bool looksLikeShortAliasOf(const std::wstring& alias, const std::wstring& name);

// `looksLikeShortAliasOf` where the file system keeps short aliases (Windows); never
// elsewhere.
bool mayBeShortAliasOf(const std::wstring& alias, const std::wstring& name);

// The existing path `path` with every name in it written out in full, short aliases
// replaced by the long names they stand for (Windows); `path` as it is when it does
// not exist, and always elsewhere. Separators come back as `/`.
std::wstring longPathName(const std::wstring& path);

}  // namespace platform
