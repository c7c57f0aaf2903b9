/*
 * Turns a manifest's text into its fields and back; both directions use the same four keys, so a
 * key changed in one function has to change in the other.
 */
#include "update/manifest_format.h"

#include <sstream>
#include <stdexcept>

#include "foundation/config_parser.h"
#include "update/decimal_number.h"

ManifestReading parseManifest(const std::string& text) {
    std::istringstream stream(text);
    ConfigDocument document(stream);
    ManifestReading reading;
    try {
        document.parse();
    } catch (const std::runtime_error& error) {
        // A parse failure comes back as text in `fault`, with `fields` left empty; an exception
        // not derived from std::runtime_error still reaches the caller.
        reading.fault = error.what();
        return reading;
    }
    const ConfigSection& root = document.root;
    ManifestFields& fields = reading.fields.emplace();
    fields.gameVersion = parseIntOrZero(root.value("game_version"));
    fields.launcherVersion = parseIntOrZero(root.value("launcher_version"));
    fields.launcherChecksum = root.value("launcher_checksum");
    fields.launcherSize = parseSizeOrZero(root.value("launcher_size"));
    return reading;
}

std::string manifestText(const ManifestFields& fields) {
    return "game_version = " + std::to_string(fields.gameVersion) + "\n" +
           "launcher_version = " + std::to_string(fields.launcherVersion) + "\n" +
           "launcher_checksum = " + fields.launcherChecksum + "\n" +
           "launcher_size = " + std::to_string(fields.launcherSize) + "\n";
}
