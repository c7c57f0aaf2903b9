// The launcher window's play action: the selected region's game client.
#include "app/game_launch.h"
#include "app/launcher_window.h"

void LauncherWindow::launchGame() {
    ::launchGame(authLibrary, view->selectedRegion(), gameDir, platform::currentDirectory());
}
