// Signatures in a published update server tree: a signature file beside the manifest
// and beside each file list and chunk list (their names: update/server_files.h). The texts
// themselves stay as they are, so clients without a key read the tree as before. `tavrin-patch
// verify` checks them as a client would.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "tools/tavrin_patch/keys.h"
#include "tools/tavrin_patch/tool_result.h"

// The texts of one publish that are signed.
struct SignedTexts {
    std::filesystem::path manifest;
    std::filesystem::path list;       // the file list of `version`
    std::filesystem::path chunkList;  // the chunk list of `version`
    std::int32_t version = 0;
};

// Signs each text with each key, writing each text's signature file beside it (one
// line per key), each in its own role. Writes nothing without keys.
ToolStatus signTexts(const SignedTexts& texts, const std::vector<SigningKey>& keys);
