/*
 * Finds the bandwidth limit by trying the environment variable first and the settings file second,
 * both read by the same parser.
 */
#include "update/game_dir/rate_setting.h"

#include <cstdlib>

#include "network/rate_limit.h"
#include "update/game_dir/installed_version.h"

std::optional<std::string> rateFromEnvironment() {
    const char* text = std::getenv(LIMIT_RATE_VARIABLE);
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    return std::string(text);
}

std::optional<std::int64_t> rateFromSettings(const std::wstring& gameDir) {
    return parseRateLimit(readSetting(gameDir, LIMIT_RATE_KEY));
}

std::optional<std::int64_t> rateLimitSetting(const std::wstring& gameDir) {
    if (const std::optional<std::string> text = rateFromEnvironment()) {
        // A variable that is set but does not parse falls through to the settings file instead of
        // lifting the limit.
        if (const std::optional<std::int64_t> rate = parseRateLimit(*text)) {
            return rate;
        }
    }
    return rateFromSettings(gameDir);
}
