// Feeds arbitrary text to the configuration parser: it must either fill the tree or
// throw its runtime error, and the tree it builds must be consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/config_parser.h"

namespace {

// Every section's order lists match its maps and its children point back to it.
void checkSection(const ConfigSection& top) {
    std::vector<const ConfigSection*> pending{&top};
    while (!pending.empty()) {
        const ConfigSection* section = pending.back();
        pending.pop_back();
        if (section->keyOrder.size() != section->keys.size() ||
            section->sectionOrder.size() != section->sections.size()) {
            std::abort();
        }
        for (const auto& [name, child] : section->sections) {
            if (child.parent != section || child.depth != section->depth + 1) {
                std::abort();
            }
            pending.push_back(&child);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    ConfigDocument document(input);
    try {
        document.parse();
    } catch (const std::runtime_error&) {
        return 0;
    }
    checkSection(document.root);
    return 0;
}
