/*
 * Builds the launcher's menu entry and hands it to the platform layer, or asks that layer to take
 * it away. Installing decodes the background picture once, draws a square icon from it for each
 * listed size, and passes the set on with the title and program path. The result decides whether
 * the player sees a message; success stays silent.
 */
#include "app/desktop_shortcut.h"

#include <algorithm>

#include "app/launcher_window.h"
#include "foundation/paths.h"
#include "platform/desktop_shortcut.h"
#include "platform/system.h"
#include "resources/resources.h"

namespace {

const wchar_t* SHORTCUT_ID = L"tavrin-launcher";
constexpr int ICON_SIZES[] = {16, 24, 32, 48, 64, 128, 256};

// A square icon of `size` pixels: the middle of the background photograph, scaled so
// its height fills the square.
platform::Bitmap drawIcon(const platform::Bitmap& background, int size) {
    // A 1600x900 picture at size 48 becomes 48 * 1600 / 900 = 85 pixels wide and is drawn at x =
    // -18, so its middle shows. An upright picture is stretched to the square's width rather than
    // leaving bare edges; the inner max prevents a division by zero.
    const int width = std::max(size, size * background.width() / std::max(background.height(), 1));
    const platform::CachedBitmap scaled =
        platform::cacheBitmap(platform::scaleBitmap(background, width, size));
    platform::Bitmap icon(size, size);
    platform::Graphics graphics(icon);
    graphics.drawCached(scaled, -(width - size) / 2, 0);
    return icon;
}

}  // namespace

void installDesktopShortcut() {
    const std::wstring title(resourceString(TITLE_STRING));
    const platform::Bitmap background = platform::decodePng(resourceBytes(BACKGROUND_PICTURE));
    std::vector<platform::Bitmap> pictures;
    for (int size : ICON_SIZES) {
        pictures.push_back(drawIcon(background, size));
    }
    platform::Shortcut shortcut{SHORTCUT_ID,
                                title,
                                L"Keeps the game up to date and starts it",
                                platform::executablePath(),
                                gameDirectory(),
                                INSTANCE_NAME,
                                {}};
    // The icons hold pointers into pictures, so it has to be complete by now: a later push_back
    // could move the bitmaps and leave those pointers dangling.
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        shortcut.icons.push_back({ICON_SIZES[i], &pictures[i]});
    }
    switch (platform::installShortcut(shortcut)) {
        case platform::ShortcutResult::Installed:
            return;
        case platform::ShortcutResult::NotSupported:
            platform::showMessageBox(
                L"This launcher makes no menu entry on this system: the game's installer does.",
                title);
            return;
        case platform::ShortcutResult::Failed:
            platform::showMessageBox(L"The menu entry could not be written.", title,
                                     platform::MessageBoxIcon::Error);
            return;
    }
}

void removeDesktopShortcut() {
    platform::removeShortcut(SHORTCUT_ID, platform::executablePath());
}
