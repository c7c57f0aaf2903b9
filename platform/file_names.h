// How the file system of this system compares names: two names that fold to the same
// text name one file.
#pragma once

#include <string>

namespace platform {

// The name folded as the file system folds case before it compares names: on Windows
// the system's own upper-case table, non-ASCII letters included; elsewhere lower
// case as the C library knows it.
std::wstring caseFoldedName(const std::wstring& name);

}  // namespace platform
