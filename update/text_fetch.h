// The texts a run fetches after the manifest, and the signature check every signed
// text goes through: the file list of the offered version, taken as `ListEntry`
// records (its text: update/format/file_list.h), and its chunk list (its text:
// update/format/chunk_list.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "network/http_transfer.h"
#include "update/download/list_entry.h"
#include "update/format/chunk_list.h"
#include "update/run_context.h"
#include "update/status/update_status.h"

// True when no key is trusted, or when the signature file beside the text at
// `textAddress` holds a trusted key's signature of `message`; the signature file comes
// over `connection`.
bool signatureAccepted(RunContext& run, HttpConnection& connection, const std::string& textAddress,
                       const std::string& message);
// The same within `limits`: a signature fetched beside a text asked of several servers
// at once ends, and gives up, with that text.
bool signatureAccepted(RunContext& run, HttpConnection& connection, const std::string& textAddress,
                       const std::string& message, const TransferLimits& limits);

// With keys, whether `text` (the news or the mirror list) is the one the manifest was
// published with: `boundDigest` is the manifest's digest of it, and a manifest that names
// none binds nothing. Their own signatures hold for ever, so only this keeps a server
// from serving an older signed text beside a current manifest.
bool boundByManifest(const RunContext& run, const std::string& boundDigest,
                     const std::string& text);

// Takes the news this run fetched down again when, with keys, the manifest binds other
// news; the next run fetches it anew.
void dropUnboundNews(RunContext& run);

// How fetching a text that may have a compressed copy (update/format/compressed_text.h)
// ended.
enum class TextFetch {
    Fetched,
    NotFetched,  // neither the copy nor the plain text came whole
    Unusable,    // the copy came but does not unpack within the cap: it is refused
};

// Fetches the text at `address` into `text`: its compressed copy first, and the plain
// text only when the server has no copy (an old tree). Either may hold at most
// `maxBytes` of text.
TextFetch fetchGrowingText(RunContext& run, const std::string& address, std::size_t maxBytes,
                           std::string& text);

// Shows the run fetching the file list and fetches the one under `patchBase`.
TextFetch fetchFileList(RunContext& run, const std::string& patchBase, std::string& text);

// The usable lines of a file list as entries, in list order. Sets the status's byte
// total to the listed sizes, the most the local check will read.
std::vector<ListEntry> parseFileList(UpdateStatus& status, const std::string& text);

// The chunk list of game version `version` at `patchBase`, when the server has one
// (and, with keys, it is signed); empty otherwise, and files then come whole.
std::vector<ChunkListEntry> fetchChunkList(RunContext& run, const std::string& patchBase,
                                           std::int32_t version);
