// Where the update servers are.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The address built into the program, unless the environment variable
// TAVRIN_UPDATE_SERVER gives another: `host`, `host:port`, or with a scheme. It may name
// several servers holding the same tree, separated by blanks or commas, in the order
// they are asked for the manifest.
std::string updateServerAddress();

// The servers an address setting names, in its order, each once; a setting with one
// address gives that address alone, as before.
std::vector<std::string> splitServerAddresses(std::string_view setting);
