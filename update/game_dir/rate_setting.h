// Where a run's bandwidth limit comes from: the environment variable
// TAVRIN_LIMIT_RATE, or the `limit_rate` key of the settings file
// (update/game_dir/installed_version.h), in the form parseRateLimit reads ("2M"). The tool's
// --limit-rate goes before both; the variable goes before the key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

constexpr const char* LIMIT_RATE_VARIABLE = "TAVRIN_LIMIT_RATE";
constexpr const char* LIMIT_RATE_KEY = "limit_rate";

// The text of TAVRIN_LIMIT_RATE; none when it is unset or empty.
std::optional<std::string> rateFromEnvironment();

// The limit the settings file in `gameDir` names; none when it names none or no valid
// one.
std::optional<std::int64_t> rateFromSettings(const std::wstring& gameDir);

// The launcher's limit: the variable's when it names a valid one, else the settings
// file's; none for no limit.
std::optional<std::int64_t> rateLimitSetting(const std::wstring& gameDir);
