// The launcher window's play action: the selected region's game client.
#include "app/game_launch.h"
#include "app/launcher_window.h"

void LauncherWindow::launchGame() {
    const WindowView& v = *view;
    const ClientRegion region = v.cnRegionButton.pressed   ? ClientRegion::China
                                : v.krRegionButton.pressed ? ClientRegion::Korea
                                                           : ClientRegion::Russia;
    ::launchGame(authLibrary, region, gameDir, platform::currentDirectory());
}
