// Resources of the executable file itself, found through the system.
#include "platform/module_resources.h"
#include "resources/resources.h"

namespace {

bool isFont(int id) {
    return id == REGULAR_FONT || id == BOLD_FONT;
}

}  // namespace

std::span<const unsigned char> resourceBytes(int id) {
    const platform::ModuleResourceType type =
        isFont(id) ? platform::ModuleResourceType::Data : platform::ModuleResourceType::Picture;
    return platform::findModuleResource(type, id);
}

std::wstring_view resourceString(int id) {
    return platform::findModuleString(id);
}
