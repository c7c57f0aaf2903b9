/*
 * Chooses the proxy a transfer is given from the system's setting, or none. systemProxyFor ties
 * the steps together: it gives way to the environment first, then tests the bypass list, and only
 * then looks up the entry for the address's scheme. Both lists are walked by cutting views off the
 * front, so text is copied only when a proxy is returned or a host is joined with its port. The
 * views point into the caller's text, which must outlive them.
 */
#include "network/proxy_setting.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/system_proxy.h"

namespace {

// The variables through which the library finds a proxy on its own.
constexpr const char* PROXY_VARIABLES[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                           "ALL_PROXY"};

// A variable set to an empty string counts as unset. HTTP_PROXY in capitals is not in the list, as
// libcurl reads only its lower-case form.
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
    // The cast matters: isspace is undefined for negative values, which a plain char can hold for
    // non-ASCII bytes.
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

// `text` after a leading "scheme://", or all of it.
std::string_view withoutScheme(std::string_view text) {
    const std::size_t colon = text.find("://");
    return colon == std::string_view::npos ? text : text.substr(colon + 3);
}

// The host of an address and the port it names (empty when none): what follows the
// scheme and any user, up to the path; an IPv6 address keeps its brackets.
std::pair<std::string_view, std::string_view> hostAndPort(std::string_view address) {
    std::string_view authority = withoutScheme(address);
    // The path goes first, so that an '@' in it is not taken for the end of a user name.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority = authority.substr(at + 1);
    }
    // The search for the port starts at the bracket, past the colons of an IPv6 address:
    // "[::1]:8080" has its ']' at 4, so the colon at 5 splits it into "[::1]" and "8080".
    const std::size_t bracket = authority.find(']');
    const std::size_t colon = authority.find(':', bracket == std::string_view::npos ? 0 : bracket);
    if (colon == std::string_view::npos) {
        return {authority, {}};
    }
    return {authority.substr(0, colon), authority.substr(colon + 1)};
}

// Matches `text` against `pattern`, case aside, with '*' for any run of characters.
bool wildcardMatch(std::string_view pattern, std::string_view text) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && sameLetters(pattern.substr(p, 1), text.substr(t, 1))) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last '*' takes one more character and matching restarts behind it.
            // With "*.corp" and "a.b.corp", the '.' first matches at 1, fails on 'b', and matches
            // again at 3. Earlier stars need no second try.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

// True when one entry of a bypass list names the host (and port) of an address.
bool entryMatches(std::string_view entry, std::string_view host, std::string_view port) {
    if (sameLetters(entry, "<local>")) {
        return host.find('.') == std::string_view::npos && !host.starts_with('[');
    }
    entry = withoutScheme(entry);
    if (wildcardMatch(entry, host)) {
        return true;
    }
    return !port.empty() && wildcardMatch(entry, std::string(host) + ":" + std::string(port));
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
            // The first entry for the scheme decides, even when empty: "http=;http=p:1" gives
            // none.
            return nonEmpty(trimmed(entry.substr(equals + 1)));
        }
        setting = end == std::string_view::npos ? std::string_view{} : setting.substr(end + 1);
    }
    return std::nullopt;
}

bool bypassesProxy(std::string_view bypass, std::string_view address) {
    const auto [host, port] = hostAndPort(address);
    while (!bypass.empty()) {
        const std::size_t end = bypass.find_first_of("; \t");
        const std::string_view entry = trimmed(bypass.substr(0, end));
        // Empty entries, as between the ';' and the blank in "a; b", are skipped.
        if (!entry.empty() && entryMatches(entry, host, port)) {
            return true;
        }
        bypass = end == std::string_view::npos ? std::string_view{} : bypass.substr(end + 1);
    }
    return false;
}

std::optional<std::string> systemProxyFor(std::string_view address) {
    if (proxyVariableSet()) {
        return std::nullopt;
    }
    // The setting is read once: every transfer of the process goes the same way.
    static const std::optional<platform::SystemProxySetting> setting = platform::systemProxy();
    if (!setting || bypassesProxy(setting->bypass, address)) {
        return std::nullopt;
    }
    // An address without a scheme is looked up as http.
    const std::size_t colon = address.find("://");
    const std::string_view scheme =
        colon == std::string_view::npos ? "http" : address.substr(0, colon);
    return proxyForScheme(setting->servers, scheme);
}
