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

// The largest file list taken (a game of 100,000 files needs about a third of it); a
// longer one fails like a failed fetch.
constexpr std::size_t LIST_MAX_BYTES = 32 * 1024 * 1024;

// True when no key is trusted, or when the signature file beside the text at
// `textAddress` holds a trusted key's signature of `message`; the signature file comes
// over `connection`.
bool signatureAccepted(RunContext& run, HttpConnection& connection, const std::string& textAddress,
                       const std::string& message);
// The same within `limits`: a signature fetched beside a text asked of several servers
// at once ends, and gives up, with that text.
bool signatureAccepted(RunContext& run, HttpConnection& connection, const std::string& textAddress,
                       const std::string& message, const TransferLimits& limits);

// Shows the run fetching the file list and fetches the one under `patchBase`; empty
// when it could not be fetched whole.
std::string fetchFileList(RunContext& run, const std::string& patchBase);

// The usable lines of a file list as entries, in list order. Sets the status's byte
// total to the listed sizes, the most the local check will read.
std::vector<ListEntry> parseFileList(UpdateStatus& status, const std::string& text);

// The chunk list of game version `version` at `patchBase`, when the server has one
// (and, with keys, it is signed); empty otherwise, and files then come whole.
std::vector<ChunkListEntry> fetchChunkList(RunContext& run, const std::string& patchBase,
                                           std::int32_t version);
