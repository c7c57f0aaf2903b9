// Removes old version folders from a server tree: the folders named by a version
// number under patch/, never the manifest's current version, nothing else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "tools/tavrin_patch/cli/tool_result.h"

struct PruneResult {
    std::vector<std::int32_t> removed;
    std::vector<std::int32_t> kept;
};

// Keeps the current version and the `keep` - 1 highest other versions (`keep` at
// least 1), and removes the other version folders, telling `onRemoved` of each as it
// goes: on a failure, what was told went before it.
ToolResult<PruneResult> prune(const std::filesystem::path& serverRoot, std::int32_t keep,
                              const std::function<void(std::int32_t)>& onRemoved = {});
