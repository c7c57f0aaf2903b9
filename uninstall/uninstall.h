// The uninstall mode: removes the game files the launcher installed.
#pragma once

#include <string>

// Deletes every file named in the install record of `gameDir`, its leftover
// compressed copy and the directories that became empty, then the settings file and
// the record itself, and the run logs. Record lines that would lead outside the game directory are
// skipped. Every failure is ignored. While an update run holds the game directory
// nothing is removed.
enum class UninstallOutcome { Removed, DirectoryBusy };
// What the uninstall mode says when an update run holds the game directory.
constexpr const wchar_t* DIRECTORY_BUSY_UNINSTALL_TEXT =
    L"The game was not uninstalled:\nAnother update of this game is running!";
UninstallOutcome runUninstall(const std::wstring& gameDir);
