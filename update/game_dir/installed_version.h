// The installed game version, kept as decimal text in the settings file next to the
// executable. The version is the file's first line; the player may add settings of
// the launcher below it as `key = value` lines, which writing the version keeps.
#pragma once

#include <cstdint>
#include <string>

// The version is read as every server number is.
#include "update/format/decimal_number.h"
#include "update/status/update_status.h"

// The settings file's path in `gameDir`.
std::wstring settingsFilePath(const std::wstring& gameDir);

// Shows the run reading the installed version on `status`, then reads it in
// `gameDir`: the settings file's first line as a number, 0 when there is none.
std::int32_t readInstalledVersion(const std::wstring& gameDir, UpdateStatus& status);

// Replaces the settings file's first line with `version` in decimal and keeps the lines
// after it; silent on failure.
void writeInstalledVersion(const std::wstring& gameDir, std::int32_t version);

// The value of `key` among the settings below the first line of the settings file in
// `gameDir`; empty when the key is absent or the settings cannot be read.
std::string readSetting(const std::wstring& gameDir, const std::string& key);

// Replaces the content of the version record at `path` with `version` in decimal, the
// digits only; silent on failure. Every record of a version is written this way.
void writeVersionFile(const std::wstring& path, std::int32_t version);
