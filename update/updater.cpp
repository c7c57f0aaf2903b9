#include "update/updater.h"

#include "platform/system.h"

Updater::Updater(std::wstring gameDir) : directory(std::move(gameDir)) {
    // The previous launcher executable, left behind by a self-update.
    platform::removeFile(directory + L"/old_launcher.bak");
}
