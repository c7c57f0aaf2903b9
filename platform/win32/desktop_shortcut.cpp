// The Windows launcher lives in the game's folder and gets its shortcuts from the
// game's installer: it writes no menu entry of its own.
#include "platform/desktop_shortcut.h"

namespace platform {

ShortcutResult installShortcut(const Shortcut&) {
    return ShortcutResult::NotSupported;
}

void removeShortcut(const std::wstring&, const std::wstring&) {}

}  // namespace platform
