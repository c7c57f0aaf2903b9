// The problem report: when files could not be checked or updated, the worker shows
// the user which ones and why, and waits for the answer given in the window.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "update/updater.h"

// How long the worker sleeps between two looks at the answer flag. Tests may shorten
// it in-process before a wait starts; the product keeps 100 ms.
inline std::atomic<std::chrono::milliseconds> REPORT_WAIT_STEP{std::chrono::milliseconds(100)};

// The report: the heading, a line for each of the first three failed entries, a line
// feed for each of the three lines left unused, and a count of the failed entries
// not shown.
std::wstring problemReportText(const std::vector<PatchEntry>& entries, std::wstring heading);
