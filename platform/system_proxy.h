// The proxy the user set for the whole system, where the system keeps one.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The user's proxy setting as the system holds it.
struct SystemProxySetting {
    // One address ("host:port") for every scheme, or a list of "scheme=host:port"
    // entries split by ';'.
    std::string servers;
    // The hosts reached without the proxy, split by ';' or spaces: names or addresses
    // with '*' for any run of characters, optionally with a port, and "<local>" for the
    // names without a dot. Empty when every host goes through the proxy.
    std::string bypass;
};

// The user's proxy setting; none when no proxy is set, and always on systems without
// such a setting (Linux, where the environment variables are the setting). An
// automatic configuration (a script's address or detection) is not followed.
std::optional<SystemProxySetting> systemProxy();

}  // namespace platform
