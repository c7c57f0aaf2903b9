// The installed game version, kept as decimal text in the settings file next to the
// executable, and the number conversion used for every server number.
#pragma once

#include <cstdint>
#include <string>

// The settings file's path in `gameDir`.
std::wstring settingsFilePath(const std::wstring& gameDir);

// Replaces the settings file's content with `version` in decimal; silent on failure.
void writeInstalledVersion(const std::wstring& gameDir, std::int32_t version);

// Decimal text to a signed 32-bit number like strtol with base 10: leading white
// space, an optional sign, digits up to the first non-digit. Anything else, and any
// value outside the 32-bit range, gives 0.
std::int32_t parseIntOrZero(const std::string& text);

// The same for a size of the file list, in the signed 64-bit range.
std::int64_t parseSizeOrZero(const std::string& text);
