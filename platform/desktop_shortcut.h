// An entry for a program in the desktop's application menu, for the current user only,
// with its icon at several sizes. Where the system keeps no such entries for a program
// that lives in its own folder, installing reports NotSupported and removing does
// nothing.
#pragma once

#include <string>
#include <vector>

#include "platform/canvas.h"

namespace platform {

struct ShortcutIcon {
    int size = 0;  // pixels per side
    const Bitmap* picture = nullptr;
};

struct Shortcut {
    std::wstring id;  // names the entry and its icon files; letters, digits and '-'
    std::wstring name;
    std::wstring comment;
    std::wstring program;           // the executable the entry starts, without arguments
    std::wstring workingDirectory;  // where it starts
    std::wstring windowClass;       // the class name of the program's window
    std::vector<ShortcutIcon> icons;
};

enum class ShortcutResult { Installed, Failed, NotSupported };

// Writes the entry and its icons, replacing an earlier entry of the same id.
ShortcutResult installShortcut(const Shortcut& shortcut);

// Removes the entry `id` and its icons, but only when that entry starts `program`: an
// entry another copy of the program wrote stays.
void removeShortcut(const std::wstring& id, const std::wstring& program);

}  // namespace platform
