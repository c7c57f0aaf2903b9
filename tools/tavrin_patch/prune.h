// Removes old version folders from a server tree: the folders named by a version
// number under patch/, never the manifest's current version, nothing else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct PruneResult {
    // Why pruning stopped; `removed` names what went before.
    std::optional<std::string> failure;
    std::vector<std::int32_t> removed;
    std::vector<std::int32_t> kept;
};

// Keeps the current version and the `keep` - 1 highest other versions (`keep` at
// least 1), and removes the other version folders.
PruneResult prune(const std::filesystem::path& serverRoot, std::int32_t keep);
