// What stands in the way of a new version's shape: a file where the new version needs a
// folder, or a folder where it needs a file. It is moved aside under a staging name
// (ASIDE_STAGING_SUFFIX) while the new shape is made, so that a kill leaves the old
// shape or the new one: once the new one stands, what was moved aside goes; while its
// name is free, it is put back.
#pragma once

#include <string>

class RunLog;

// The staging name `target` is moved aside to.
std::wstring asidePath(const std::wstring& target);

// Moves what stands at `target` aside; false when it stays where it is, or when
// something a run left at the staging name is still there.
bool moveAside(const std::wstring& target);

// How settling a target that was moved aside ended.
enum class AsideSettled {
    PutBack,     // the new shape was not made; the old one stands again
    Removed,     // the new shape stands, and what was moved aside is gone
    NotRemoved,  // the new shape stands, but some of what was moved aside remains
};

// Where the files a player put in a folder that became a file are kept: the folder's
// name with this suffix, the same places below it.
constexpr const wchar_t* KEPT_FOLDER_SUFFIX = L".kept";

// Puts what was moved aside from `target` back while nothing stands at `target`, or
// else removes it. A folder's files that the install record names go; the others are
// the player's and move below the folder's kept name (KEPT_FOLDER_SUFFIX). Each is
// named, relative to `gameDir`, in the run's log (`log` when given).
AsideSettled settleAside(const std::wstring& gameDir, const std::string& listedPath, RunLog* log);
