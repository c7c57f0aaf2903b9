#include "update/problem_report.h"

#include <thread>

#include "foundation/paths.h"
#include "platform/system.h"

namespace {

constexpr int LISTED_AT_MOST = 3;

}  // namespace

std::wstring problemReportText(const std::vector<ListEntry>& entries, std::wstring heading) {
    std::wstring text = std::move(heading);
    int listed = 0;
    int failedCount = 0;
    for (const ListEntry& entry : entries) {
        if (!entry.failed) {
            continue;
        }
        ++failedCount;
        if (listed < LISTED_AT_MOST) {
            text += L"\n" + toWide(entry.path) + L" (Error: " + entry.errorText + L")";
            ++listed;
        }
    }
    text.append(static_cast<std::size_t>(LISTED_AT_MOST - listed), L'\n');
    if (listed < failedCount) {
        text += L"\n\n... and " + std::to_wstring(failedCount - listed) + L" more.";
    }
    return text;
}

bool reportProblems(RunContext& run, const std::vector<ListEntry>& entries, std::wstring heading) {
    std::wstring text = problemReportText(entries, std::move(heading));
    run.status.runLog.note("problem report: " + platform::toUtf8(text));
    return waitForAnswer(run, std::move(text));
}

bool waitForAnswer(RunContext& run, std::wstring text) {
    UpdateStatus& status = run.status;
    // Each report asks afresh, so "Try again" is never read as an earlier "continue".
    // The window writes the answer only while a report is pending, which it is not yet.
    status.reportContinue.store(false, std::memory_order_relaxed);
    status.reportText.set(std::move(text));
    status.reportPending.store(true, std::memory_order_release);
    // A stop ends the wait as "Try again" does; the stopped run then ends.
    do {
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + run.limits.reportWaitStep);
    } while (status.reportPending.load(std::memory_order_acquire) && !status.stopRequested.load());
    return status.reportContinue.load(std::memory_order_acquire) && !status.stopRequested.load();
}
