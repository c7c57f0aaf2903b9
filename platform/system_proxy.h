// The proxy the user set for the whole system, where the system keeps one.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The user's proxy setting as the system holds it: one address ("host:port") for every
// scheme, or a list of "scheme=host:port" entries split by ';'. None when no proxy is
// set, and always on systems without such a setting (Linux, where the environment
// variables are the setting).
std::optional<std::string> systemProxy();

}  // namespace platform
