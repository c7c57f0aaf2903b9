// Replacing the launcher itself when the manifest offers a newer one: the new
// executable is downloaded beside the running one, checked against the manifest's
// digest, and started in its place.
#pragma once

#include <cstdint>
#include <string>

#include "update/run_context.h"

// The most a launcher download may be, so a wrong answer cannot fill the disk.
constexpr std::int64_t MAX_LAUNCHER_BYTES = 512LL * 1024 * 1024;

// The previous launcher executable a self-update keeps in `gameDir` until the new one
// has shown its window, and its removal then.
std::wstring launcherBackupPath(const std::wstring& gameDir);
void removeLauncherBackup(const std::wstring& gameDir);

// Downloads the launcher under `patchRoot` and, when its digest is `launcherChecksum`,
// puts it in place of the running one, starts it and ends this process; a launcher
// that fails any of this leaves the running one as it was, and the run goes on.
void updateLauncher(RunContext& run, const std::string& patchRoot,
                    const std::string& launcherChecksum);
