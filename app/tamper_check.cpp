/*
 * Searches the file names of the loaded modules for listed name parts and stops at the first
 * match.
 */
#include "app/tamper_check.h"

#include <array>
#include <string_view>

#include "platform/system.h"

namespace {

// Names of the injected libraries of well-known instrumentation toolkits.
constexpr std::array<std::string_view, 3> HOOKING_LIBRARIES = {
    "frida-agent",
    "frida-gadget",
    "libsubstrate",
};

}  // namespace

bool tamperingToolLoaded() {
    for (const std::string& module : platform::loadedModules()) {
        // Without a separator npos + 1 wraps to 0 and the whole name stays; otherwise directories
        // are dropped, so a folder's name cannot match.
        const std::string_view name =
            std::string_view(module).substr(module.find_last_of("/\\") + 1);
        for (std::string_view hook : HOOKING_LIBRARIES) {
            if (name.find(hook) != std::string_view::npos) {
                return true;
            }
        }
    }
    return false;
}
