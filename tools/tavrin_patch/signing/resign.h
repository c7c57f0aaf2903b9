// Refreshes the signatures of the version a server tree currently offers, without
// publishing anything anew: the manifest is written again with the new expiry (or
// none) and signed, and the file list of that version and the news are signed again.
// An operator runs it before the manifest's signature expires, and to sign with the
// keys of a rotation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "tools/tavrin_patch/cli/tool_result.h"
#include "tools/tavrin_patch/signing/keys.h"

struct ResignOptions {
    std::filesystem::path serverRoot;
    std::vector<SigningKey> signingKeys;  // at least one
    // The second (since 1970) after which the manifest is stale; 0 for never.
    std::int64_t expiresAt = 0;
};

// Signs the current version again and tells which version that is. The new manifest
// and its signature are made aside and moved into place, the manifest last; the
// version folder and the news are not touched beyond their signature files.
ToolResult<std::int32_t> resign(const ResignOptions& options);
