// The installed game version, kept as decimal text in the settings file next to the
// executable.
#pragma once

#include <cstdint>
#include <string>

// The version is read as every server number is.
#include "update/decimal_number.h"

// The settings file's path in `gameDir`.
std::wstring settingsFilePath(const std::wstring& gameDir);

// Replaces the settings file's content with `version` in decimal; silent on failure.
void writeInstalledVersion(const std::wstring& gameDir, std::int32_t version);

// Replaces the content of the version record at `path` with `version` in decimal, the
// digits only; silent on failure. Every record of a version is written this way.
void writeVersionFile(const std::wstring& path, std::int32_t version);
