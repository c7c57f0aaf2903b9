// Signatures in a published update server tree: a signature file beside the manifest,
// beside each file list and chunk list, beside the mirror list, and beside the news (their names:
// update/format/server_files.h). The texts themselves stay as they are, so clients without a
// key read the tree as before. `tavrin-patch verify` checks them as a client would.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/tavrin_patch/cli/tool_result.h"
#include "tools/tavrin_patch/signing/keys.h"
#include "update/format/manifest_format.h"

// The texts of one publish that are signed.
struct SignedTexts {
    std::filesystem::path manifest;
    std::filesystem::path list;       // the file list of `version`
    std::filesystem::path chunkList;  // the chunk list of `version`
    std::int32_t version = 0;
};

// Signs each text with each key, writing each text's signature file beside it (one
// line per key), each in its own role; a chunk list that does not exist is passed over.
// Writes nothing without keys.
ToolStatus signTexts(const SignedTexts& texts, const std::vector<SigningKey>& keys);

// Signs the mirror list `mirrors` with each key into `signatureFile`, in its own role.
// Writes nothing without keys or without the list.
ToolStatus signMirrorList(const std::filesystem::path& mirrors,
                          const std::filesystem::path& signatureFile,
                          const std::vector<SigningKey>& keys);

// Signs the news text `news` with each key into `signatureFile`. Writes nothing
// without keys or without the news.
ToolStatus signNews(const std::filesystem::path& news, const std::filesystem::path& signatureFile,
                    const std::vector<SigningKey>& keys);

// Binds the news and the mirror list that will be served (at `news` and `mirrors`; either
// may not exist) to `manifest` by their digests, so that an older signed text served
// beside it is refused. Without keys the manifest binds nothing: only a signed manifest
// can vouch for them, and an unsigned tree's texts stay free to edit by hand.
void bindServedTexts(ManifestFields& manifest, const std::filesystem::path& news,
                     const std::filesystem::path& mirrors, const std::vector<SigningKey>& keys);

// An expiry for the tool's options: a positive count of days or hours ("30d", "12h").
// Nothing when the text is not one; the seconds it stands for otherwise.
std::optional<std::int64_t> parseExpiryDuration(const std::string& text);
