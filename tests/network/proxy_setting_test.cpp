/*
 * Checks two decisions about proxies on plain strings, without any network: proxyForScheme picks
 * the proxy for a scheme out of a setting, and bypassesProxy tells whether an address is reached
 * directly. Each has one table that serves as its specification, and a failing row prints its own
 * input.
 */
#include "network/proxy_setting.h"

#include <gtest/gtest.h>

namespace {

TEST(ProxySettingTest, PicksTheProxyForTheScheme) {
    const struct {
        const char* setting;
        const char* scheme;
        // Empty when the setting names no proxy for the scheme. An entry without an address, as in
        // "https=", counts as none, and the proxy of another scheme is not used instead.
        std::optional<std::string> proxy;
    } cases[] = {
        // One address serves every scheme.
        {"proxy.lan:3128", "http", "proxy.lan:3128"},
        {"proxy.lan:3128", "https", "proxy.lan:3128"},
        {"  proxy.lan:3128 ", "https", "proxy.lan:3128"},
        {"http://proxy.lan:3128", "http", "http://proxy.lan:3128"},
        // A list names one per scheme.
        {"http=a:80;https=b:443", "http", "a:80"},
        {"http=a:80;https=b:443", "https", "b:443"},
        {"ftp=f:21; HTTPS = b:443 ;http=a:80", "https", "b:443"},
        {"http=a:80", "https", std::nullopt},
        {"https=", "https", std::nullopt},
        {"", "http", std::nullopt},
        {"   ", "http", std::nullopt},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(proxyForScheme(each.setting, each.scheme), each.proxy)
            << "\"" << each.setting << "\" for " << each.scheme;
    }
}

TEST(ProxySettingTest, TheBypassListNamesTheHostsReachedDirectly) {
    const struct {
        const char* bypass;
        const char* address;
        bool direct;
    } cases[] = {
        {"updates.lan", "https://updates.lan/patch", true},
        {"UPDATES.lan", "http://updates.LAN:8080/patch", true},
        {"updates.lan", "https://cdn.updates.lan/patch", false},
        {"*.updates.lan", "https://cdn.updates.lan/patch", true},
        {"*.updates.lan", "https://updates.lan/patch", false},
        {"10.*", "http://10.1.2.3/patch", true},
        {"10.*", "http://110.1.2.3/patch", false},
        {"a.lan; b.lan ;c.lan", "https://b.lan", true},
        {"a.lan b.lan", "https://b.lan", true},
        {"http://b.lan", "https://b.lan/x", true},
        {"b.lan:8080", "http://b.lan:8080/x", true},
        {"b.lan:8080", "http://b.lan:9090/x", false},
        {"b.lan", "user@b.lan:80/x", true},
        {"b.lan", "https://b.lan.evil/x", false},
        {"b.lan", "https://evil/b.lan", false},
        {"<local>", "http://updates:8080/patch", true},
        {"<local>", "http://updates.lan/patch", false},
        {"<local>", "http://[::1]:8080/patch", false},
        {"[::1]", "http://[::1]:8080/patch", true},
        {"", "https://b.lan", false},
        {";;", "https://b.lan", false},
        {"*", "https://anything.at.all", true},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(bypassesProxy(each.bypass, each.address), each.direct)
            << "\"" << each.bypass << "\" for " << each.address;
    }
}

}  // namespace
