// Where the update server is.
#pragma once

#include <string>

// The address built into the program, unless the environment variable
// TAVRIN_UPDATE_SERVER gives another: `host`, `host:port`, or with a scheme.
std::string updateServerAddress();
