/*
 * Reads a mirror list into a bounded list of distinct addresses, cutting the text to its limit
 * before filtering it line by line.
 */
#include "update/format/mirror_list.h"

#include <algorithm>

#include "foundation/text_lines.h"

namespace {

std::string_view trimmed(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}

}  // namespace

std::vector<std::string> parseMirrorList(std::string_view text) {
    text = text.substr(0, std::min(text.size(), MIRROR_LIST_LIMIT));
    std::vector<std::string> addresses;
    for (const std::string_view raw : splitLines(text)) {
        // The limit counts addresses kept, so comments, empty lines and repeats use up none of the
        // 16 places.
        if (addresses.size() == MAX_MIRRORS) {
            break;
        }
        const std::string_view line = trimmed(raw);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // Addresses compare byte for byte, so two that differ only in case are both kept.
        if (std::find(addresses.begin(), addresses.end(), line) == addresses.end()) {
            addresses.emplace_back(line);
        }
    }
    return addresses;
}
