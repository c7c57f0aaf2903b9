// Signatures in a published update server tree: a signature file beside the manifest
// and beside each file list (their names: update/server_files.h). The texts themselves
// stay as they are, so clients without a key read the tree as before.
// `tavrin-patch verify` checks them as a client would.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "tools/tavrin_patch/keys.h"
#include "tools/tavrin_patch/tool_result.h"

// Signs the manifest `manifest` and the file list `list` of game version `version`
// with each key, writing each text's signature file beside it (one line per key).
// Writes nothing without keys.
ToolStatus signTexts(const std::filesystem::path& manifest, const std::filesystem::path& list,
                     std::int32_t version, const std::vector<SigningKey>& keys);
