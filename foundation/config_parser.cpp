#include "foundation/config_parser.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

constexpr const char* BLANKS = " \t\r\n";

std::string trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(BLANKS);
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(BLANKS);
    return text.substr(first, last - first + 1);
}

// A value ends at its first `#`; only without one does a `;` end it.
std::string cutComment(std::string value) {
    std::size_t mark = value.find('#');
    if (mark == std::string::npos) {
        mark = value.find(';');
    }
    if (mark != std::string::npos) {
        value.erase(mark);
    }
    return value;
}

bool isCommentLine(const std::string& line) {
    return !line.empty() && (line[0] == '#' || line[0] == ';');
}

}  // namespace

ConfigSection::~ConfigSection() {
    // The implicit destructor would nest one call per level, so a deeply nested text
    // could exhaust the stack. The children's own children are taken over into a work
    // list first, so each destructor that runs below has no children left.
    if (sections.empty()) {
        return;
    }
    std::vector<std::map<std::string, ConfigSection>> pending;
    pending.push_back(std::move(sections));
    while (!pending.empty()) {
        std::map<std::string, ConfigSection> level = std::move(pending.back());
        pending.pop_back();
        for (auto& entry : level) {
            if (!entry.second.sections.empty()) {
                pending.push_back(std::move(entry.second.sections));
            }
        }
    }
}

std::string ConfigSection::value(const std::string& key) const {
    auto found = keys.find(key);
    return found == keys.end() ? std::string() : found->second;
}

void ConfigDocument::parse() {
    ConfigSection* current = &root;
    auto fail = [this](const char* text) {
        throw std::runtime_error(std::string(text) + " on line #" + std::to_string(lineNumber));
    };
    std::string raw;
    while (std::getline(input, raw)) {
        ++lineNumber;
        if (isCommentLine(raw)) {
            continue;
        }
        line = trim(raw);
        if (line.empty()) {
            continue;
        }
        if (line[0] == '[') {
            // The depth is the number of leading brackets; as many characters are cut
            // from the end without looking at them.
            const std::size_t depth = std::min(line.find_first_not_of('['), line.size());
            const std::string name = line.size() >= 2 * depth
                                         ? line.substr(depth, line.size() - 2 * depth)
                                         : line.substr(depth);
            if (depth > current->depth + 1) {
                fail("section with wrong depth");
            }
            ConfigSection* parent = current;
            while (parent->depth >= depth) {
                parent = parent->parent;
            }
            auto [child, inserted] = parent->sections.try_emplace(name);
            if (!inserted) {
                fail("duplicate section name on the same level");
            }
            child->second.depth = depth;
            child->second.parent = parent;
            parent->sectionOrder.push_back(child);
            current = &child->second;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            fail("no '=' found");
        }
        std::string key = trim(line.substr(0, equals));
        std::string value = cutComment(trim(line.substr(equals + 1)));
        auto [entry, inserted] = current->keys.try_emplace(std::move(key), std::move(value));
        if (!inserted) {
            fail("duplicated key found");
        }
        current->keyOrder.push_back(entry);
    }
}
