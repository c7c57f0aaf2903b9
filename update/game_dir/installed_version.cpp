#include "update/game_dir/installed_version.h"

#include <sstream>
#include <stdexcept>

#include "foundation/config_parser.h"
#include "foundation/paths.h"
#include "platform/durable_file.h"
#include "platform/system.h"
#include "update/format/launcher_files.h"

std::wstring settingsFilePath(const std::wstring& gameDir) {
    return gameDir + L"/" + SETTINGS_FILE_NAME;
}

std::int32_t readInstalledVersion(const std::wstring& gameDir, UpdateStatus& status) {
    status.enter(UpdateState::ReadingInstalledVersion, L"Determining installed version...");
    return parseIntOrZero(readWholeFile(settingsFilePath(gameDir)));
}

namespace {

// What follows the version line of a settings text, from its line end on; empty when
// the text is the version alone.
std::string settingsLines(const std::string& text) {
    const std::size_t end = text.find_first_of("\r\n");
    return end == std::string::npos ? std::string() : text.substr(end);
}

}  // namespace

void writeInstalledVersion(const std::wstring& gameDir, std::int32_t version) {
    const std::wstring path = settingsFilePath(gameDir);
    const std::string kept = settingsLines(readWholeFile(path));
    platform::writeFileDurably(path, std::to_string(version) + kept);
}

std::string readSetting(const std::wstring& gameDir, const std::string& key) {
    std::istringstream settings(settingsLines(readWholeFile(settingsFilePath(gameDir))));
    ConfigDocument document(settings);
    try {
        document.parse();
    } catch (const std::runtime_error&) {
        // A malformed line leaves every setting at its default.
        return {};
    }
    return document.root.value(key);
}

void writeVersionFile(const std::wstring& path, std::int32_t version) {
    platform::writeFileDurably(path, std::to_string(version));
}
