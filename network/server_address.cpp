/*
 * Finds the update servers' setting and cuts it into single addresses. The splitter scans left to
 * right with one index, skipping separators and then copying the run up to the next one; addresses
 * are compared exactly, so two spellings of one server both stay.
 */
#include "network/server_address.h"

#include <algorithm>
#include <cstdlib>

namespace {

bool isSeparator(char c) {
    return c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::string updateServerAddress() {
    if (const char* address = std::getenv("TAVRIN_UPDATE_SERVER"); address && *address) {
        return address;
    }
    return TAVRIN_DEFAULT_UPDATE_SERVER;
}

std::vector<std::string> splitServerAddresses(std::string_view setting) {
    std::vector<std::string> addresses;
    std::size_t at = 0;
    while (at < setting.size()) {
        while (at < setting.size() && isSeparator(setting[at])) {
            ++at;
        }
        std::size_t end = at;
        while (end < setting.size() && !isSeparator(setting[end])) {
            ++end;
        }
        std::string address(setting.substr(at, end - at));
        // Trailing separators leave an empty run here.
        if (!address.empty() &&
            std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
            addresses.push_back(std::move(address));
        }
        at = end;
    }
    return addresses;
}
