// Which links of the news the launcher opens. A news card's link comes from the
// server, and the desktop would start a program, open a share of another computer or
// hand any scheme to its handler, all with one click: only web addresses are opened,
// and only in the browser.
#pragma once

#include <string_view>

// True for an `http://` or `https://` address (the scheme in any case) with a host,
// and without blanks, control characters or invisible formatting characters anywhere.
bool isWebLink(std::wstring_view link);
