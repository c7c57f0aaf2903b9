// Resources embedded as byte arrays, for systems whose executables carry no resources.
#include "resources/resources.h"

#include "resources/resource_table.h"

namespace {

struct StringEntry {
    int id;
    std::wstring_view text;
};

constexpr StringEntry STRINGS[] = {
    {TITLE_STRING, TITLE_TEXT},
};

}  // namespace

// Scans the table in order, so the first entry with the id wins; the span points at the embedded
// bytes themselves, not a copy.
std::span<const unsigned char> resourceBytes(int id) {
    for (std::size_t i = 0; i < EMBEDDED_RESOURCE_COUNT; ++i) {
        const EmbeddedResource& entry = EMBEDDED_RESOURCES[i];
        if (entry.id == id) {
            return {reinterpret_cast<const unsigned char*>(entry.bytes), entry.size};
        }
    }
    return {};
}

std::wstring_view resourceString(int id) {
    for (const StringEntry& entry : STRINGS) {
        if (entry.id == id) {
            return entry.text;
        }
    }
    // An unknown id gives an empty view, which looks the same as an entry with empty text.
    return {};
}
