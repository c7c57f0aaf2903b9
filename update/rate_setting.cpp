/*
 * Finds the transfer rate limit, asking the environment before the game directory's settings, and
 * hands a limit to an updater.
 */
#include "update/rate_setting.h"

#include <cstdlib>
#include <memory>

#include "foundation/rate_limit.h"
#include "update/installed_version.h"
#include "update/updater.h"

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
        // An environment text that does not parse is passed over, so the settings still decide.
        if (const std::optional<std::int64_t> rate = parseRateLimit(*text)) {
            return rate;
        }
    }
    return rateFromSettings(gameDir);
}

void limitRuns(Updater& updater, std::int64_t bytesPerSecond) {
    // Starts from default limits, so nothing set on the updater earlier is carried over; copies of
    // this object share one `RateLimit`.
    RunLimits limits;
    limits.transfer.rateLimit = std::make_shared<RateLimit>(bytesPerSecond);
    updater.setLimits(limits);
}
