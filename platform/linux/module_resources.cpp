// Linux executables carry no resources: the program embeds its data as byte arrays.
#include "platform/module_resources.h"

namespace platform {

std::span<const unsigned char> findModuleResource(ModuleResourceType, int) {
    return {};
}

std::wstring_view findModuleString(int) {
    return {};
}

}  // namespace platform
