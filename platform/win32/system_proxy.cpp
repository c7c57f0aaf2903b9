/*
 * Asks WinHTTP for the current user's proxy settings and returns the named proxy servers and their
 * bypass list as UTF-8 text.
 */
#include "platform/system_proxy.h"

#include <windows.h>
#include <winhttp.h>

#include "platform/system.h"

namespace platform {

namespace {

// Frees the texts the query hands over.
void release(LPWSTR text) {
    if (text != nullptr) {
        GlobalFree(text);
    }
}

}  // namespace

std::optional<SystemProxySetting> systemProxy() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) {
        return std::nullopt;
    }
    std::optional<SystemProxySetting> setting;
    if (config.lpszProxy != nullptr && config.lpszProxy[0] != L'\0') {
        setting.emplace();
        setting->servers = toUtf8(config.lpszProxy);
        if (config.lpszProxyBypass != nullptr) {
            setting->bypass = toUtf8(config.lpszProxyBypass);
        }
    }
    // The caller of the query must free its texts, so a return added above this point would leak
    // them; the automatic-configuration address is freed unread.
    release(config.lpszProxy);
    release(config.lpszProxyBypass);
    release(config.lpszAutoConfigUrl);
    return setting;
}

}  // namespace platform
