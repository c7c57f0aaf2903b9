// The launcher's entry in the desktop's application menu for the current user: made by
// the switch -install-shortcut, removed again by the uninstall mode.
#pragma once

// Writes the entry with the launcher's icon, drawn from its background picture at the
// usual icon sizes. Tells the player when the system keeps no such entries or the
// entry cannot be written.
void installDesktopShortcut();

// Removes the entry and its icons when they start this launcher.
void removeDesktopShortcut();
