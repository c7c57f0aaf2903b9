/*
 * Converts between a manifest's text and ManifestFields. Reading lets the configuration parser
 * take in the whole text and then picks the known keys from its root section; writing puts the
 * same keys out line by line. The key names are spelled out in both directions, so a key renamed
 * in one must be renamed in the other.
 */
#include "update/format/manifest_format.h"

#include <sstream>
#include <stdexcept>

#include "foundation/config_parser.h"
#include "update/format/decimal_number.h"

namespace {

// The `expires` value: exact digits of a positive second, or ALREADY_EXPIRED for
// anything else, so a damaged value never reads as a later time or as none.
std::int64_t expiryOf(const ConfigSection& root) {
    // Only an absent key means no expiry; "expires = 0" is present and so reads as
    // ALREADY_EXPIRED.
    if (!root.keys.contains("expires")) {
        return NEVER_EXPIRES;
    }
    const std::optional<std::uint64_t> second = parseExactSize(root.value("expires"));
    // The upper bound keeps the cast below from turning a number beyond INT64_MAX into a negative
    // second.
    if (!second || *second == 0 || *second > static_cast<std::uint64_t>(INT64_MAX)) {
        return ALREADY_EXPIRED;
    }
    return static_cast<std::int64_t>(*second);
}

}  // namespace

ManifestReading parseManifest(const std::string& text) {
    std::istringstream stream(text);
    ConfigDocument document(stream);
    ManifestReading reading;
    try {
        document.parse();
    } catch (const std::runtime_error& error) {
        // The fields are created only after a successful parse, so returning here leaves them
        // empty whatever the parser had already read.
        reading.fault = error.what();
        return reading;
    }
    const ConfigSection& root = document.root;
    ManifestFields& fields = reading.fields.emplace();
    fields.gameVersion = parseIntOrZero(root.value("game_version"));
    fields.launcherVersion = parseIntOrZero(root.value("launcher_version"));
    fields.launcherChecksum = root.value("launcher_checksum");
    fields.launcherSize = parseSizeOrZero(root.value("launcher_size"));
    fields.newsSha256 = root.value("news_sha256");
    fields.mirrorsSha256 = root.value("mirrors_sha256");
    fields.expiresAt = expiryOf(root);
    return reading;
}

std::string manifestText(const ManifestFields& fields) {
    const auto optional = [](const char* key, const std::string& value) {
        return value.empty() ? std::string() : std::string(key) + " = " + value + "\n";
    };
    // The first four keys are written even when zero or empty. An expiry of NEVER_EXPIRES must be
    // left out, since a written "expires = 0" would be read back as ALREADY_EXPIRED.
    return "game_version = " + std::to_string(fields.gameVersion) + "\n" +
           "launcher_version = " + std::to_string(fields.launcherVersion) + "\n" +
           "launcher_checksum = " + fields.launcherChecksum + "\n" +
           "launcher_size = " + std::to_string(fields.launcherSize) + "\n" +
           optional("news_sha256", fields.newsSha256) +
           optional("mirrors_sha256", fields.mirrorsSha256) +
           (fields.expiresAt == NEVER_EXPIRES
                ? std::string()
                : "expires = " + std::to_string(fields.expiresAt) + "\n");
}
