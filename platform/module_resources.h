// Data compiled into the executable file by the system's own means (a resource script
// on Windows), found by type and numeric id. Where executables carry no such resources
// nothing is found, and the program embeds its data another way.
#pragma once

#include <span>
#include <string_view>

namespace platform {

enum class ModuleResourceType {
    Picture,  // PNG bytes, stored under the custom type "PNG"
    Data,     // raw bytes, such as font files
};

// The bytes of the resource; empty when the executable has none with that type and id.
// They stay valid for the life of the process.
std::span<const unsigned char> findModuleResource(ModuleResourceType type, int id);

// A string of the executable's string table; empty when there is none with the id.
std::wstring_view findModuleString(int id);

}  // namespace platform
