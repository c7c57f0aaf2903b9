// Starting the game client of the selected region with a command line built from the
// credentials that the authentication library supplies.
#pragma once

#include <string>

#include "platform/process.h"
#include "ui/layout.h"

// Asks the authentication library "TavrinAuth.dll" for credentials and starts the
// region's client program from `clientDirectory` (the current directory), which is
// also the client's working directory; does not wait for it.
//
// `authLibrary` is the process's handle of the library: loaded here at the first
// launch that finds it (in `libraryDirectory` first, the executable's, then where the
// system looks) and kept by the caller from then on. Nothing happens when the library
// or its export "Authentificate" is missing (the next launch looks again), when it
// declines, or when it answers with fewer than four fields. A client that cannot be
// started is reported in a message box.
void launchGame(platform::SharedLibrary& authLibrary, Region region,
                const std::wstring& libraryDirectory, const std::wstring& clientDirectory);

// The standard Base64 form of `bytes`, padded with "=", without line breaks.
std::string base64Encode(const std::string& bytes);
