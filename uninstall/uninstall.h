// The uninstall mode: removes the game files the launcher installed.
#pragma once

#include <string>

// Deletes every file named in the install record of `gameDir`, its leftover
// compressed copy and the directories that became empty, then the settings file and
// the record itself. Record lines that would lead outside the game directory are
// skipped. Every failure is ignored.
void runUninstall(const std::wstring& gameDir);
