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

std::optional<std::string> systemProxy() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) {
        return std::nullopt;
    }
    std::optional<std::string> proxy;
    if (config.lpszProxy != nullptr && config.lpszProxy[0] != L'\0') {
        proxy = toUtf8(config.lpszProxy);
    }
    release(config.lpszProxy);
    release(config.lpszProxyBypass);
    release(config.lpszAutoConfigUrl);
    return proxy;
}

}  // namespace platform
