// What the update server says is current: the manifest as a run takes it (read by
// update/manifest_fetch.h; its text: update/format/manifest_format.h), and the news
// shown in the news panel (their names: update/format/server_files.h).
#pragma once

#include <cstddef>
#include <string>

#include "network/http_transfer.h"
#include "update/format/manifest_format.h"

// What the manifest says is current: its fields, all 0 or empty when it could not be
// read, and whether signatures were asked for and the manifest's did not hold (nothing
// of it is used then).
struct UpdateManifest : ManifestFields {
    bool signatureRefused = false;
};

// The status text while the run asks what is current.
constexpr const wchar_t* CHECKING_TEXT = L"Checking for updates...";

// The largest manifest and news texts taken; a longer one fails like a failed fetch.
constexpr std::size_t MANIFEST_MAX_BYTES = 1024 * 1024;
constexpr std::size_t NEWS_MAX_BYTES = 4 * 1024 * 1024;

// The server's news under `patchRoot`, widened from the system code page and ending at
// its first NUL; empty when it cannot be fetched. Touches no status field. Goes over
// `connection` when there is one, within `limits`.
std::wstring fetchNews(std::string patchRoot, HttpConnection* connection = nullptr,
                       const TransferLimits& limits = {});

// The news as the server sent it, bytes unconverted, for its signature to be checked;
// empty when it cannot be fetched.
std::string fetchNewsBytes(const std::string& patchRoot, HttpConnection* connection,
                           const TransferLimits& limits);
