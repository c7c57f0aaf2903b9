#include "update/game_dir/rate_setting.h"

#include <gtest/gtest.h>

#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"

namespace {

// The launcher's limit: the variable when it names a valid rate, else the settings
// file's key, else none.
TEST(RateSettingTest, TheVariableGoesBeforeTheSettingsFile) {
    const struct {
        const char* variable;  // null: unset
        const char* settings;  // null: no settings file
        std::optional<std::int64_t> rate;
    } cases[] = {
        {nullptr, nullptr, std::nullopt},
        {nullptr, "5", std::nullopt},
        {nullptr, "5\nlimit_rate = 2M\n", 2 * 1024 * 1024},
        {nullptr, "5\nlimit_rate = fast\n", std::nullopt},
        {nullptr, "5\nlimit_rate = 1K\n", std::nullopt},
        {"512K", nullptr, 512 * 1024},
        {"512K", "5\nlimit_rate = 2M\n", 512 * 1024},
        {"", "5\nlimit_rate = 2M\n", 2 * 1024 * 1024},
        // A variable the launcher cannot read leaves the player's own setting in force.
        {"fast", "5\nlimit_rate = 2M\n", 2 * 1024 * 1024},
        {"fast", nullptr, std::nullopt},
    };
    for (const auto& each : cases) {
        TempDir game;
        if (each.settings != nullptr) {
            game.write("TavrinLauncher.ini", each.settings);
        }
        if (each.variable != nullptr) {
            setEnvironment(LIMIT_RATE_VARIABLE, each.variable);
        } else {
            unsetEnvironment(LIMIT_RATE_VARIABLE);
        }
        EXPECT_EQ(rateLimitSetting(game.wide()), each.rate)
            << (each.variable ? each.variable : "(unset)") << " / "
            << (each.settings ? each.settings : "(no file)");
    }
    unsetEnvironment(LIMIT_RATE_VARIABLE);
}

}  // namespace
