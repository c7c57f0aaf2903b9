/*
 * Finds the entries that touch a file or folder of an earlier entry and holds each back until all
 * entries before it are done. Paths are brought to a comparable form and looked up in sets; only
 * names with a `~` need the slower comparison name by name. `waits` is fixed at construction and
 * read without the lock, while `done` and `doneBefore` change under the mutex. `finished` has to
 * be called for each entry, failed ones too, or a later overlapping entry waits forever.
 */
#include "update/download/overlap_order.h"

#include <set>

#include "foundation/paths.h"
#include "platform/file_names.h"
#include "update/format/launcher_files.h"

namespace {

std::vector<std::wstring> namesOf(const std::wstring& comparable) {
    std::vector<std::wstring> names;
    // The last name has no separator after it: `end` is then `npos`, `substr` takes the rest and
    // the loop stops. An empty path gives one empty name.
    for (std::size_t start = 0, end = 0; end != std::wstring::npos; start = end + 1) {
        end = comparable.find(L'/', start);
        names.push_back(comparable.substr(start, end - start));
    }
    return names;
}

// Whether two paths touch one file or folder when a name may also stand for a short
// alias of the other path's name there.
bool touchThroughAliases(const std::wstring& one, const std::wstring& other) {
    const std::vector<std::wstring> first = namesOf(one);
    const std::vector<std::wstring> second = namesOf(other);
    // Stops at the end of the shorter path: if all names up to there match, the paths are the same
    // or one lies inside the other.
    for (std::size_t at = 0; at < first.size() && at < second.size(); ++at) {
        if (first[at] != second[at] && !platform::mayBeShortAliasOf(first[at], second[at]) &&
            !platform::mayBeShortAliasOf(second[at], first[at])) {
            return false;
        }
    }
    return true;
}

// The listed path as its comparable path; one with a `~` that exists in `gameDir` by
// the long names of what it names.
std::wstring comparableOf(const std::string& listedPath, const std::wstring& gameDir) {
    const std::wstring listed = comparablePath(listedPath);
    if (gameDir.empty() || listed.find(L'~') == std::wstring::npos) {
        return listed;
    }
    const std::wstring base = platform::longPathName(gameDir) + L"/";
    const std::wstring resolved = platform::longPathName(gameDir + L"/" + toWide(listedPath));
    // The names are taken by cutting off `base`, which makes sense only if the resolved path still
    // begins with it; otherwise the listed form is kept.
    if (resolved.compare(0, base.size(), base) != 0) {
        return listed;
    }
    std::wstring comparable;
    for (const std::wstring& name : namesOf(resolved.substr(base.size()))) {
        comparable += (comparable.empty() ? L"" : L"/") + platform::caseFoldedName(name);
    }
    return comparable;
}

// The earlier paths of a list, and apart those with a `~`: only a name with one can be
// a short alias, so a list without them costs nothing more.
struct EarlierPaths {
    std::vector<std::wstring> all;
    std::vector<std::wstring> withTilde;

    bool touchedThroughAliases(const std::wstring& path) const {
        const bool aliasShaped = path.find(L'~') != std::wstring::npos;
        // A path with a `~` may be an alias of any earlier name, so it is compared with all of
        // them; one without can only be met by an earlier path that has one.
        for (const std::wstring& other : aliasShaped ? all : withTilde) {
            if (touchThroughAliases(path, other)) {
                return true;
            }
        }
        return false;
    }

    void add(const std::wstring& path) {
        all.push_back(path);
        if (path.find(L'~') != std::wstring::npos) {
            withTilde.push_back(path);
        }
    }
};

}  // namespace

std::vector<bool> overlapsEarlierEntry(const std::vector<std::string>& listedPaths,
                                       const std::wstring& gameDir) {
    std::vector<bool> overlapping(listedPaths.size(), false);
    std::set<std::wstring> paths;
    std::set<std::wstring> folders;
    EarlierPaths earlier;
    for (std::size_t index = 0; index < listedPaths.size(); ++index) {
        const std::wstring path = comparableOf(listedPaths[index], gameDir);
        // After `a/b`, the path `a` is found among the folders; after `a`, the path `a/b` is
        // caught below by its folder `a`. Two files that merely share a folder, such as `a/b` and
        // `a/c`, do not overlap.
        bool overlaps = paths.count(path) != 0 || folders.count(path) != 0;
        for (std::size_t end = path.find(L'/'); end != std::wstring::npos;
             end = path.find(L'/', end + 1)) {
            const std::wstring folder = path.substr(0, end);
            overlaps = overlaps || paths.count(folder) != 0;
            folders.insert(folder);
        }
        overlapping[index] = overlaps || earlier.touchedThroughAliases(path);
        // Added only after the tests, so that a path never overlaps itself.
        paths.insert(path);
        earlier.add(path);
    }
    return overlapping;
}

OverlapOrder::OverlapOrder(const std::vector<std::string>& listedPaths, const std::wstring& gameDir)
    : waits(overlapsEarlierEntry(listedPaths, gameDir)), done(listedPaths.size(), false) {}

void OverlapOrder::waitForTurn(std::size_t index) {
    if (!waits[index]) {
        return;
    }
    std::unique_lock lock(mutex);
    // The condition is checked before sleeping and after each wake, so a turn that came earlier is
    // not missed.
    changed.wait(lock, [&] { return doneBefore >= index; });
}

void OverlapOrder::finished(std::size_t index) {
    {
        std::lock_guard lock(mutex);
        done[index] = true;
        // Moves over the unbroken run of finished entries only. If entries finish in the order 2,
        // 0, 1, `doneBefore` goes to 0, 1 and then 3.
        while (doneBefore < done.size() && done[doneBefore]) {
            ++doneBefore;
        }
    }
    // Waiting threads need different counts, so all are woken and each checks its own.
    changed.notify_all();
}
