// The launcher's entry: the uninstall mode, or the window with its frame loop.
#include <exception>
#include <string>

#include "app/desktop_shortcut.h"
#include "app/launcher_window.h"
#include "foundation/paths.h"
#include "platform/entry.h"
#include "platform/instance.h"
#include "platform/system.h"
#include "uninstall/uninstall.h"

namespace {

// True when this process may go on; otherwise the running instance was brought to
// the front, or the user was told to close it.
bool becomeTheOnlyInstance() {
    if (platform::acquireInstanceMarker(INSTANCE_NAME) == platform::InstanceMarker::Acquired) {
        return true;
    }
    if (platform::activateInstanceWindow(INSTANCE_NAME) == platform::InstanceActivation::NoWindow) {
        platform::showMessageBox(
            L"Please close any previous instances of this program and try again.", L"Error!");
    }
    return false;
}

void runWindow() {
    // Never destroyed: the process ends with the window, the updater and a running
    // worker alive.
    LauncherWindow* launcher = new LauncherWindow();
    launcher->startUpdater(FullCheck::No);
    while (launcher->running) {
        launcher->runFrame();
        launcher->dispatchUntilNextFrame();
    }
    launcher->stopUpdater();
}

}  // namespace

// A switch counts only when it is the whole command line.
int applicationMain(const std::wstring& command) {
    if (command == L"-uninstall") {
        if (runUninstall(gameDirectory()) == UninstallOutcome::DirectoryBusy) {
            platform::showMessageBox(DIRECTORY_BUSY_UNINSTALL_TEXT, L"Error!");
            return 1;
        }
        removeDesktopShortcut();
        return 0;
    }
    if (command == L"-install-shortcut") {
        installDesktopShortcut();
        return 0;
    }
    if (command != L"-ignoreinstances" && !becomeTheOnlyInstance()) {
        return 0;
    }
    try {
        runWindow();
    } catch (const std::exception& error) {
        platform::showMessageBox(platform::fromUtf8(error.what()), L"Error!");
    }
    return 0;
}
