#include "platform/system_proxy.h"

namespace platform {

std::optional<std::string> systemProxy() {
    return std::nullopt;
}

}  // namespace platform
