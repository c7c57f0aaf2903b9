// Checks a published update server tree the way a client reads it: the manifest, the
// file list of one version, and every compressed copy (present, of the listed size and
// digest, unpacking to the listed size and CRC-32); where the version has a chunk list,
// every chunk index it names and every segment of the copies, inflated alone; then each
// mirror the tree lists the same way. Reads a server root on this computer, or fetches
// from an update server's address (tree_reader.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "update/format/signature.h"

struct VerifyOptions {
    // A server root directory; anything that is not a directory is an address.
    std::string tree;
    // The version to check; without one, the manifest's current version.
    std::optional<std::int32_t> version;
    // The keys a launcher trusts: with any, the manifest and the list must be signed.
    TrustedKeys trustedKeys;
};

// What the check of one mirror the tree's mirror list names found: the mirror checked
// as a tree of its own, and its manifest and file list compared with the tree's.
struct MirrorReport {
    std::string address;
    std::size_t filesChecked = 0;
    std::vector<std::string> problems;
};

struct VerifyReport {
    std::int32_t version = 0;  // 0 when no version could be named
    std::size_t filesChecked = 0;
    // Every problem found, one line each, naming the file concerned.
    std::vector<std::string> problems;
    // One per mirror of the tree's mirror list (update/format/mirror_list.h), in its order.
    std::vector<MirrorReport> mirrors;
};

// Checks the tree, then every mirror its mirror list names against it: each must hold
// the same manifest and file list, and copies that pass the same checks.
VerifyReport verifyTree(const VerifyOptions& options);
