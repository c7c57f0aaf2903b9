#include "network/proxy_setting.h"

#include <gtest/gtest.h>

namespace {

TEST(ProxySettingTest, PicksTheProxyForTheScheme) {
    const struct {
        const char* setting;
        const char* scheme;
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

}  // namespace
