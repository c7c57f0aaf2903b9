// The highest game version this installation has accepted under a trusted signature,
// kept in a file of its own next to the settings file. It is never lowered, and a
// failed or killed run leaves it as it was, so a signed manifest older than it can
// never be accepted again: not after a failed run, not on a full check.
#pragma once

#include <cstdint>
#include <string>

// The record's path in `gameDir`.
std::wstring acceptedVersionPath(const std::wstring& gameDir);

// The version the record holds; 0 when there is none or it cannot be read.
std::int32_t readAcceptedVersion(const std::wstring& gameDir);

// Raises the record to `version`; a version not above it changes nothing. Silent on
// failure, as the settings file is.
void raiseAcceptedVersion(const std::wstring& gameDir, std::int32_t version);
