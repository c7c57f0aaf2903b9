// Turns a game directory into an update server tree: the file list of one game
// version, the gzip copy and chunk index of every file, the chunk list, the manifest,
// and optionally the news and a new launcher. Files unchanged since the current
// version share its copies and indexes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/tavrin_patch/cli/tool_result.h"
#include "tools/tavrin_patch/publish/version_build.h"
#include "tools/tavrin_patch/signing/keys.h"

struct PublishOptions {
    std::filesystem::path gameDir;
    std::filesystem::path serverRoot;
    // The game version; without one, the current published version plus one.
    std::optional<std::int32_t> version;
    std::optional<std::filesystem::path> newsFile;
    std::optional<std::filesystem::path> launcherFile;
    std::int32_t launcherVersion = 0;
    // Each signs the manifest, the file list, the mirror list and the news (two while
    // keys are rotated); without any they are published unsigned.
    std::vector<SigningKey> signingKeys;
    // The second (since 1970) after which the signed manifest is stale; 0 for never.
    std::int64_t expiresAt = 0;
    // Threads compressing at once; 0 for one per processor.
    unsigned jobs = 0;
    // Files whose times are not this long before the publish began are left out of
    // the source record (source_record.h).
    std::int64_t racyMarginNs = RACY_MARGIN_NS;
    // The servers that hold copies of the tree, published as the mirror list
    // (update/format/mirror_list.h); without it, a list already published stays and is
    // signed again.
    std::optional<std::filesystem::path> mirrorsFile;
};

// What a publish did, for the operator.
struct PublishSummary {
    std::int32_t version = 0;
    std::int32_t previousVersion = 0;  // 0 when there was none
    std::size_t compressedFiles = 0;
    std::size_t sharedFiles = 0;  // copies shared with the previous version
    // Shared without being read: the source record showed them unchanged.
    std::size_t vouchedFiles = 0;
    // The files compressed anew, with what a player on the previous version downloads
    // of each; empty without a previous version.
    std::vector<DownloadEstimate> changedFiles;
    std::uint64_t bytesWritten = 0;
    // Files of 2 GiB or more, which launchers older than this one cannot update.
    std::vector<std::string> oversizeFiles;
};

// Publishes and tells what it did. Everything is built aside in the server tree and
// moved into place at the end, the version folder first and the manifest last: a
// failure before the move leaves the published tree as it was. Once the version
// folder is replaced, a failure leaves the new folder in place while the manifest,
// news and launcher may still be the earlier ones.
ToolResult<PublishSummary> publish(const PublishOptions& options);
