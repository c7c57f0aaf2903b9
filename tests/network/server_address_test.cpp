/*
 * Checks that a setting with one or more server addresses is split into a list that keeps their
 * order and drops repeats.
 */
#include "network/server_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ServerAddressTest, SplitsASettingIntoItsServers) {
    struct Case {
        std::string setting;
        std::vector<std::string> expected;
    };
    // Commas and white space both separate, in runs too, so " , " gives no servers rather than
    // empty ones, and an address keeps its scheme, port and slash.
    const Case cases[] = {
        // One address means what it always meant.
        {"updates.example.com", {"updates.example.com"}},
        {"127.0.0.1:8080", {"127.0.0.1:8080"}},
        {"https://cdn.example.com/game/", {"https://cdn.example.com/game/"}},
        {"a.example b.example", {"a.example", "b.example"}},
        {"a.example,b.example:81", {"a.example", "b.example:81"}},
        {" https://a.example/ ,  http://b.example\t", {"https://a.example/", "http://b.example"}},
        {"a.example, a.example", {"a.example"}},
        {"", {}},
        {" , ", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitServerAddresses(c.setting), c.expected) << c.setting;
    }
}

}  // namespace
