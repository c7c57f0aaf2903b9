/*
 * Reads and replaces the game version kept as decimal text in the settings file, with one function
 * building the path for both directions so that they meet at the same file.
 */
#include "update/installed_version.h"

#include "foundation/paths.h"
#include "platform/durable_file.h"
#include "platform/system.h"
#include "update/launcher_files.h"
#include "update/updater.h"

std::wstring settingsFilePath(const std::wstring& gameDir) {
    return gameDir + L"/" + SETTINGS_FILE_NAME;
}

std::int32_t Updater::readInstalledVersion() {
    // Entered before the read, so the status already names this step meanwhile.
    status.enter(UpdateState::ReadingInstalledVersion, L"Determining installed version...");
    return parseIntOrZero(readWholeFile(settingsFilePath(directory)));
}

void writeInstalledVersion(const std::wstring& gameDir, std::int32_t version) {
    writeVersionFile(settingsFilePath(gameDir), version);
}

void writeVersionFile(const std::wstring& path, std::int32_t version) {
    platform::writeFileDurably(path, std::to_string(version));
}
