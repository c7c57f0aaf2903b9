// The order of list entries that touch one file. A list may name one file twice,
// under names the file system takes for one, or name a file where another entry
// needs a folder. Such an entry waits until every entry before it is done: it then
// meets the files and folders it would with one connection, and no two downloads
// share staging files.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

// For each listed path, whether it overlaps one before it: the same file, a file
// where an earlier path has a folder, or a folder where an earlier path has a file.
// Where the file system keeps short 8.3 aliases, a name shaped like the alias of a
// name in the other path counts as that name, and a path with a `~` that exists in
// `gameDir` (when given) is compared by its long names.
std::vector<bool> overlapsEarlierEntry(const std::vector<std::string>& listedPaths,
                                       const std::wstring& gameDir = {});

// Holds back the overlapping entries of a download phase until their turn; any
// thread may wait or report.
class OverlapOrder {
public:
    explicit OverlapOrder(const std::vector<std::string>& listedPaths,
                          const std::wstring& gameDir = {});

    // Returns at once for an entry that overlaps none before it; otherwise once every
    // entry before it is finished.
    void waitForTurn(std::size_t index);
    void finished(std::size_t index);

private:
    std::vector<bool> waits;  // set for the entries that overlap one before them
    std::vector<bool> done;
    std::size_t doneBefore = 0;  // every entry before this one is done
    std::mutex mutex;
    std::condition_variable changed;
};
