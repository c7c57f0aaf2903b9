// The problem report: when files could not be checked or updated, the worker shows
// the user which ones and why, and waits for the answer given in the window.
#pragma once

#include <string>
#include <vector>

#include "update/download/list_entry.h"

// The report: the heading, a line for each of the first three failed entries, a line
// feed for each of the three lines left unused, and a count of the failed entries
// not shown.
std::wstring problemReportText(const std::vector<ListEntry>& entries, std::wstring heading);
