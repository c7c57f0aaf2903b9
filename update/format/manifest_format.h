// The manifest's text: the keys before the first section header of a configuration
// text (foundation/config_parser.h), each value a decimal number or a digest.
//
//   game_version = 12
//   launcher_version = 101
//   launcher_checksum = <SHA-256 of latest_launcher.exe, lower-case hexadecimal>
//   launcher_size = 1048576
//   news_sha256 = <SHA-256 of news.txt>
//   mirrors_sha256 = <SHA-256 of mirrors.txt>
//   expires = 1767225600
//
// `news_sha256` and `mirrors_sha256`, written only into a signed manifest, bind the news
// and the mirror list to the manifest they were published with: their own signatures
// hold for ever, so without the binding a server could serve an older signed news or
// mirror list beside a current manifest. Each is written only when that text is served.
//
// `expires`, written only when the operator gave its signature an expiry, is the
// second (since 1970, UTC) after which the signed manifest is stale. It is part of the
// signed text, so it cannot be changed or dropped without breaking the signature;
// launchers that know nothing of it ignore it like any other key.
//
// Other keys (such as update_servers, which older servers still write) are accepted
// and ignored, as are keys under a section header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// An `expires` of 0: the manifest does not expire.
constexpr std::int64_t NEVER_EXPIRES = 0;
// What an `expires` that is not a second the tool could write reads as: long past.
constexpr std::int64_t ALREADY_EXPIRED = 1;

// What a manifest says; a missing or unreadable number is 0, a missing digest empty.
struct ManifestFields {
    std::int32_t gameVersion = 0;
    std::int32_t launcherVersion = 0;
    std::string launcherChecksum;
    std::int64_t launcherSize = 0;
    // The second after which the manifest is stale, or NEVER_EXPIRES.
    std::int64_t expiresAt = NEVER_EXPIRES;
    // The digests of the news and the mirror list served with this manifest; empty when
    // the manifest does not bind them.
    std::string newsSha256{};
    std::string mirrorsSha256{};

    bool operator==(const ManifestFields&) const = default;
};

// The reading of a manifest text: its fields, or why a client cannot read it (the
// configuration parser's own message). Nothing of a malformed manifest is used, not
// even the keys before the fault.
struct ManifestReading {
    std::optional<ManifestFields> fields;
    std::string fault;  // when there are no fields
};

ManifestReading parseManifest(const std::string& text);

// The text publish writes: the keys in the order above, one line each, the digests only
// when set and `expires` only when the manifest expires.
std::string manifestText(const ManifestFields& fields);
