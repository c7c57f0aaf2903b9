// The problem report: when files could not be checked or updated, the worker shows
// the user which ones and why, and waits for the answer given in the window.
#pragma once

#include <string>
#include <vector>

#include "update/download/list_entry.h"
#include "update/run_context.h"

// The report: the heading, a line for each of the first three failed entries, a line
// feed for each of the three lines left unused, and a count of the failed entries
// not shown.
std::wstring problemReportText(const std::vector<ListEntry>& entries, std::wstring heading);

// Publishes the report of `entries` under `heading`, notes it in the run log and waits
// for the answer; true when the player goes on.
bool reportProblems(RunContext& run, const std::vector<ListEntry>& entries, std::wstring heading);

// Publishes `text` as a report and waits for the answer: true for "continue", false for
// "Try again" or a stop.
bool waitForAnswer(RunContext& run, std::wstring text);
