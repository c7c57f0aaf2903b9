// What the benchmarks of a whole update from nginx share: the published game, and the
// contenders that fetch it side by side, `tavrin-patch update` of an empty game
// directory and curl fetching every compressed copy with its configuration.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "bench/bench_support.h"

// Generates a game of `mebibytes` in `files` files, publishes it into root/server as
// version 1 and keeps only the server tree, for the disk's sake.
void publishGenerated(const std::filesystem::path& root, std::size_t mebibytes, std::size_t files);

// An update of root/game, emptied before each round, from `server` with the tool's
// default number of connections and `options` added; its output goes to
// root/update.log, and a failure ends the benchmark.
Contender updateContender(const std::string& name, const std::filesystem::path& tool,
                          const std::filesystem::path& root, const std::string& server,
                          const std::string& options = "");

// curl with `options` and the configuration root/curl.config, into root/fetched,
// emptied before each round; its output goes to root/curl.log.
Contender curlContender(const std::string& name, const std::filesystem::path& root,
                        const std::string& options);
