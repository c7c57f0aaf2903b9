// Which proxy transfers go through. The library itself reads the usual environment
// variables (http_proxy, https_proxy, all_proxy and their upper-case forms where it
// takes them, and no_proxy); only when none of them names a proxy does the system's
// own setting (platform/system_proxy.h) count.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The proxy for addresses of `scheme` ("http" or "https") in a system setting: the
// one address for every scheme, or the entry "scheme=address" of a list split by ';'
// (spaces around entries allowed). None when the setting names none for the scheme.
std::optional<std::string> proxyForScheme(std::string_view setting, std::string_view scheme);

// True when the host of `address` (with its port, where it names one) matches an entry
// of a system bypass list (platform/system_proxy.h): case aside, with '*' for any run
// of characters; "<local>" matches names without a dot. An entry may begin with a
// scheme ("http://"), which is not compared.
bool bypassesProxy(std::string_view bypass, std::string_view address);

// The proxy a transfer of `address` is to be told of: the system's for its scheme when
// no proxy variable is set and the system's bypass list does not name its host; none
// when a variable is set (the library then follows it), when the host is bypassed, or
// when the system has none.
std::optional<std::string> systemProxyFor(std::string_view address);
