// How many files a run downloads at once: each over a connection of its own, or as a
// stream of one connection when the server speaks HTTP/2 (download_phase.h).
#pragma once

#include <cstdint>
#include <optional>

// How many files a run downloads at once unless told otherwise, and at most.
constexpr std::int32_t DEFAULT_CONNECTIONS = 8;
constexpr std::int32_t MAX_CONNECTIONS = 32;

// The count of parallel downloads the environment variable TAVRIN_CONNECTIONS asks
// for (a number from 1 to MAX_CONNECTIONS); none when it is unset or not such a number.
std::optional<std::int32_t> connectionsFromEnvironment();
