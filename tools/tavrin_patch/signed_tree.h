// Signatures in a published update server tree: `patch/latest.txt.sig` beside the
// manifest and `patch/<version>/checksumms.txt.sig` beside each file list. The texts
// themselves stay as they are, so clients without a key read the tree as before.
// `tavrin-patch verify` checks them as a client would.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/tavrin_patch/keys.h"

// Signs the manifest `manifest` and the file list `list` of game version `version`
// with each key, writing each text's signature file beside it (one line per key).
// Writes nothing without keys. On failure returns a message.
std::optional<std::string> signTexts(const std::filesystem::path& manifest,
                                     const std::filesystem::path& list, std::int32_t version,
                                     const std::vector<SigningKey>& keys);
