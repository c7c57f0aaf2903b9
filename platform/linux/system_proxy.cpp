/*
 * Reports no proxy setting on Linux: each call returns an empty optional.
 */
#include "platform/system_proxy.h"

namespace platform {

std::optional<SystemProxySetting> systemProxy() {
    return std::nullopt;
}

}  // namespace platform
