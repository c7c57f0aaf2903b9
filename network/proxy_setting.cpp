#include "network/proxy_setting.h"

#include <cctype>
#include <cstdlib>

#include "platform/system_proxy.h"

namespace {

// The variables through which the library finds a proxy on its own.
constexpr const char* PROXY_VARIABLES[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                           "ALL_PROXY"};

bool proxyVariableSet() {
    for (const char* name : PROXY_VARIABLES) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

bool sameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t index = 0; index < a.size(); ++index) {
        if (std::tolower(static_cast<unsigned char>(a[index])) !=
            std::tolower(static_cast<unsigned char>(b[index]))) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> nonEmpty(std::string_view text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

}  // namespace

std::optional<std::string> proxyForScheme(std::string_view setting, std::string_view scheme) {
    setting = trimmed(setting);
    if (setting.find('=') == std::string_view::npos) {
        return nonEmpty(trimmed(setting.substr(0, setting.find(';'))));
    }
    while (!setting.empty()) {
        const std::size_t end = setting.find(';');
        const std::string_view entry = trimmed(setting.substr(0, end));
        const std::size_t equals = entry.find('=');
        if (equals != std::string_view::npos &&
            sameLetters(trimmed(entry.substr(0, equals)), scheme)) {
            return nonEmpty(trimmed(entry.substr(equals + 1)));
        }
        setting = end == std::string_view::npos ? std::string_view{} : setting.substr(end + 1);
    }
    return std::nullopt;
}

std::optional<std::string> systemProxyFor(std::string_view address) {
    if (proxyVariableSet()) {
        return std::nullopt;
    }
    // The setting is read once: every transfer of the process goes the same way.
    static const std::optional<std::string> setting = platform::systemProxy();
    if (!setting) {
        return std::nullopt;
    }
    const std::size_t colon = address.find("://");
    const std::string_view scheme =
        colon == std::string_view::npos ? "http" : address.substr(0, colon);
    return proxyForScheme(*setting, scheme);
}
