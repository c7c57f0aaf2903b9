/*
 * Holds back a list entry whose path equals, contains or lies inside an earlier one; the others
 * pass at once. The constructor settles who waits, and `finished` has to be called for failed
 * entries too, or a later waiting entry never goes on.
 */
#include "update/overlap_order.h"

#include <set>

#include "update/launcher_files.h"

std::vector<bool> overlapsEarlierEntry(const std::vector<std::string>& listedPaths) {
    std::vector<bool> overlapping(listedPaths.size(), false);
    std::set<std::wstring> paths;
    std::set<std::wstring> folders;
    for (std::size_t index = 0; index < listedPaths.size(); ++index) {
        const std::wstring path = comparablePath(listedPaths[index]);
        // For a/b, a, a/b/c in that order, a is among the folders of a/b, and a/b/c later finds
        // a/b among the paths: both overlap.
        bool overlaps = paths.count(path) != 0 || folders.count(path) != 0;
        for (std::size_t end = path.find(L'/'); end != std::wstring::npos;
             end = path.find(L'/', end + 1)) {
            const std::wstring folder = path.substr(0, end);
            overlaps = overlaps || paths.count(folder) != 0;
            folders.insert(folder);
        }
        overlapping[index] = overlaps;
        paths.insert(path);
    }
    return overlapping;
}

OverlapOrder::OverlapOrder(const std::vector<std::string>& listedPaths)
    : waits(overlapsEarlierEntry(listedPaths)), done(listedPaths.size(), false) {}

void OverlapOrder::waitForTurn(std::size_t index) {
    if (!waits[index]) {
        return;
    }
    std::unique_lock lock(mutex);
    // Waits for all earlier entries, not just the overlapping one.
    changed.wait(lock, [&] { return doneBefore >= index; });
}

void OverlapOrder::finished(std::size_t index) {
    {
        std::lock_guard lock(mutex);
        done[index] = true;
        // Counts only the unbroken run from the start: with 0 and 2 done it stops at 1, and
        // finishing 1 moves it to 3.
        while (doneBefore < done.size() && done[doneBefore]) {
            ++doneBefore;
        }
    }
    changed.notify_all();
}
