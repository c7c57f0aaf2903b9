// Resources of the executable: pictures under the custom type "PNG", raw data under
// RCDATA, texts in the string table.
#include "platform/module_resources.h"

#include <windows.h>

namespace platform {

std::span<const unsigned char> findModuleResource(ModuleResourceType type, int id) {
    const wchar_t* typeName = type == ModuleResourceType::Picture ? L"PNG" : RT_RCDATA;
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), typeName);
    if (found == nullptr) {
        return {};
    }
    const DWORD size = SizeofResource(nullptr, found);
    HGLOBAL loaded = LoadResource(nullptr, found);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) {
        return {};
    }
    return {static_cast<const unsigned char*>(bytes), size};
}

std::wstring_view findModuleString(int id) {
    // With no buffer the system hands out the string in the mapped image itself.
    const wchar_t* text = nullptr;
    const int length = LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(id),
                                   reinterpret_cast<wchar_t*>(&text), 0);
    if (length <= 0 || text == nullptr) {
        return {};
    }
    return {text, static_cast<std::size_t>(length)};
}

}  // namespace platform
