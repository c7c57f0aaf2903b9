#include "update/installed_version.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "foundation/paths.h"
#include "platform/system.h"
#include "update/launcher_files.h"
#include "update/updater.h"

std::wstring settingsFilePath(const std::wstring& gameDir) {
    return gameDir + L"/" + SETTINGS_FILE_NAME;
}

std::int32_t Updater::readInstalledVersion() {
    status.enter(UpdateState::ReadingInstalledVersion, L"Determining installed version...");
    return parseIntOrZero(readWholeFile(settingsFilePath(directory)));
}

void writeInstalledVersion(const std::wstring& gameDir, std::int32_t version) {
    std::FILE* file = platform::openFile(settingsFilePath(gameDir), "w");
    if (file == nullptr) {
        return;
    }
    std::fprintf(file, "%d", static_cast<int>(version));
    std::fclose(file);
}

std::int32_t parseIntOrZero(const std::string& text) {
    // strtol needs a terminated string; the copy also ends the text at a NUL.
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
        return 0;
    }
    return static_cast<std::int32_t>(value);
}

std::int64_t parseSizeOrZero(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE) {
        return 0;
    }
    return static_cast<std::int64_t>(value);
}
