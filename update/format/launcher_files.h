// The files the launcher keeps in the game directory for itself, and the names of the
// staging files an update builds new game files in. None of them may be a game file:
// a file list naming one is refused for that line.
#pragma once

#include <string>

constexpr const wchar_t* SETTINGS_FILE_NAME = L"TavrinLauncher.ini";
constexpr const wchar_t* INSTALL_RECORD_NAME = L"unins.ini";
// The highest game version accepted under a trusted signature (accepted_version.h).
constexpr const wchar_t* ACCEPTED_VERSION_FILE_NAME = L"TavrinLauncher.signed";
// Lists the staging files and folders of a run while it works, so that a run that
// was killed is cleaned up by the next one.
constexpr const wchar_t* STAGING_JOURNAL_NAME = L"TavrinLauncher.staging";
// Locked by the run that works on the game directory (an update run of the launcher or
// the tool, or the uninstall mode), so that no second one starts meanwhile.
constexpr const wchar_t* DIRECTORY_LOCK_NAME = L"TavrinLauncher.lock";
// What a run that found the game directory locked says; it changed nothing.
constexpr const wchar_t* DIRECTORY_BUSY_TEXT =
    L"The game was not updated:\nAnother update of this game is running!";

// The path of the lock file in `gameDir`.
std::wstring directoryLockPath(const std::wstring& gameDir);

// A game file's download lands beside it under its name with the first suffix, and
// is unpacked under its name with the second, until it replaces the game file.
constexpr const wchar_t* DOWNLOAD_STAGING_SUFFIX = L".tavrin-download";
constexpr const wchar_t* UNPACK_STAGING_SUFFIX = L".tavrin-unpack";
// While a run rebuilds files from chunks, a replaced game file's old content stays
// under its name with this suffix, so that later files can still take chunks from it.
constexpr const wchar_t* PREVIOUS_STAGING_SUFFIX = L".tavrin-previous";
// When a new version turns a file into a folder or a folder into a file, what stands
// at the name is moved aside under its name with this suffix until the new shape is in
// place. A folder moved aside keeps its files in it, so no name in a listed path may
// end with it.
constexpr const wchar_t* ASIDE_STAGING_SUFFIX = L".tavrin-aside";

// True when the listed path (bytes in the system code page, `\` or `/` between
// names) names one of the launcher's own files in the game directory, or a staging
// file or a record's temporary file anywhere. Names compare as the file system of the game would:
// without case, and without the dots and blanks some systems drop from a name's end.
bool isLauncherOwnFile(const std::string& listedPath);

// The listed path with its names compared as `isLauncherOwnFile` compares them, joined
// by `/`: two listed paths with the same comparable path may name one file.
std::wstring comparablePath(const std::string& listedPath);
