// Starting other programs and opening files or links.
#pragma once

#include <string>

namespace platform {

// Starts `file` without waiting for it, the way the desktop opens a file: an
// executable program runs with `parameters` (split at blanks into its arguments);
// any other file or a link goes to the desktop's default handler. True when the
// program or handler was started.
bool openWithDefaultAction(const std::wstring& file, const std::wstring& parameters);

}  // namespace platform
