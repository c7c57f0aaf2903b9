// Signatures in a published update server tree: a signature file beside the manifest,
// beside each file list and beside the news (their names: update/server_files.h). The
// texts themselves stay as they are, so clients without a key read the tree as
// before. `tavrin-patch verify` checks them as a client would.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/tavrin_patch/keys.h"
#include "tools/tavrin_patch/tool_result.h"

// Signs the manifest `manifest` and the file list `list` of game version `version`
// with each key, writing each text's signature file beside it (one line per key).
// Writes nothing without keys.
ToolStatus signTexts(const std::filesystem::path& manifest, const std::filesystem::path& list,
                     std::int32_t version, const std::vector<SigningKey>& keys);

// Signs the news text `news` with each key into `signatureFile`. Writes nothing
// without keys or without the news.
ToolStatus signNews(const std::filesystem::path& news, const std::filesystem::path& signatureFile,
                    const std::vector<SigningKey>& keys);

// An expiry for the tool's options: a positive count of days or hours ("30d", "12h").
// Nothing when the text is not one; the seconds it stands for otherwise.
std::optional<std::int64_t> parseExpiryDuration(const std::string& text);
