/*
 * Keeps a version number that raising can only increase, by comparing with the stored record
 * before each write.
 */
#include "update/game_dir/accepted_version.h"

#include "foundation/paths.h"
#include "update/format/decimal_number.h"
#include "update/format/launcher_files.h"
#include "update/game_dir/installed_version.h"

std::wstring acceptedVersionPath(const std::wstring& gameDir) {
    return gameDir + L"/" + ACCEPTED_VERSION_FILE_NAME;
}

std::int32_t readAcceptedVersion(const std::wstring& gameDir) {
    return parseIntOrZero(readWholeFile(acceptedVersionPath(gameDir)));
}

void raiseAcceptedVersion(const std::wstring& gameDir, std::int32_t version) {
    // A missing record reads as 0, so any positive version is then written; an equal one causes no
    // write.
    if (version <= readAcceptedVersion(gameDir)) {
        return;
    }
    writeVersionFile(acceptedVersionPath(gameDir), version);
}
