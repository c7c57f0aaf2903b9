#include "update/updater.h"

#include "platform/system.h"

Updater::Updater(std::wstring gameDir, TrustedKeys trustedKeys)
    : directory(std::move(gameDir)), trustedKeys(std::move(trustedKeys)) {
    // The previous launcher executable, left behind by a self-update.
    platform::removeFile(directory + L"/old_launcher.bak");
}
