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
