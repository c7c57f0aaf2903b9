// Turns a game directory into an update server tree: the file list of one game
// version, the gzip copy of every file, the manifest, and optionally the news and a
// new launcher.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/tavrin_patch/keys.h"

struct PublishOptions {
    std::filesystem::path gameDir;
    std::filesystem::path serverRoot;
    std::int32_t version = 0;
    std::optional<std::filesystem::path> newsFile;
    std::optional<std::filesystem::path> launcherFile;
    std::int32_t launcherVersion = 0;
    // Each signs the manifest and the file list (two while keys are rotated); without
    // any they are published unsigned.
    std::vector<SigningKey> signingKeys;
};

// Publishes; on failure returns a message for the operator and leaves the server tree
// as it was (everything is built aside and moved into place at the end).
std::optional<std::string> publish(const PublishOptions& options);
