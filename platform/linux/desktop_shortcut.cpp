// Desktop entries by the XDG rules: the entry in $XDG_DATA_HOME/applications (by
// default ~/.local/share/applications), its icons in the user's hicolor icon theme
// under $XDG_DATA_HOME/icons/hicolor/<size>x<size>/apps.
#include "platform/desktop_shortcut.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/system.h"

namespace platform {

namespace {

// The icon sizes looked for when removing; the usual sizes of the hicolor theme.
constexpr int ICON_SIZES[] = {16, 22, 24, 32, 48, 64, 96, 128, 256, 512};

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share; empty without a home.
std::string dataHome() {
    const char* configured = std::getenv("XDG_DATA_HOME");
    if (configured != nullptr && configured[0] == '/') {
        return configured;
    }
    const char* home = std::getenv("HOME");
    return home != nullptr && home[0] == '/' ? std::string(home) + "/.local/share" : "";
}

bool makeDirectories(const std::string& path) {
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        mkdir(path.substr(0, at).c_str(), 0755);
    }
    struct stat info {};
    return mkdir(path.c_str(), 0755) == 0 ||
           (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

std::string entryPath(const std::string& home, const std::wstring& id) {
    return home + "/applications/" + toUtf8(id) + ".desktop";
}

std::string iconFolder(const std::string& home, int size) {
    return home + "/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
}

// A value of a string key from UTF-8: backslashes and line breaks escaped.
std::string stringValue(const std::string& text) {
    std::string value;
    for (char c : text) {
        value += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
    }
    return value;
}

std::string stringValue(const std::wstring& text) {
    return stringValue(toUtf8(text));
}

// The program as the Exec key's one quoted argument: inside the quotes `"`, `` ` ``,
// `$` and `\` take a backslash, `%` is doubled; then the whole is a string value.
std::string execValue(const std::wstring& program) {
    std::string quoted = "\"";
    for (char c : nativePath(program)) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c == '%' ? std::string("%%") : std::string(1, c);
    }
    return stringValue(quoted + "\"");
}

std::string entryText(const Shortcut& shortcut) {
    std::ostringstream text;
    text << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Version=1.4\n"
         << "Name=" << stringValue(shortcut.name) << "\n"
         << "Comment=" << stringValue(shortcut.comment) << "\n"
         << "Exec=" << execValue(shortcut.program) << "\n"
         << "Path=" << stringValue(nativePath(shortcut.workingDirectory)) << "\n"
         << "Icon=" << toUtf8(shortcut.id) << "\n"
         << "Terminal=false\n"
         << "Categories=Game;\n"
         << "StartupWMClass=" << stringValue(shortcut.windowClass) << "\n";
    return text.str();
}

// Written beside and renamed over, so a reader never sees half an entry.
bool writeWhole(const std::string& path, const std::string& content) {
    const std::string staged = path + ".new";
    {
        std::ofstream out(staged, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out.flush()) {
            unlink(staged.c_str());
            return false;
        }
    }
    return rename(staged.c_str(), path.c_str()) == 0;
}

}  // namespace

ShortcutResult installShortcut(const Shortcut& shortcut) {
    const std::string home = dataHome();
    if (home.empty() || !makeDirectories(home + "/applications")) {
        return ShortcutResult::Failed;
    }
    const std::string iconName = toUtf8(shortcut.id) + ".png";
    for (const ShortcutIcon& icon : shortcut.icons) {
        const std::string folder = iconFolder(home, icon.size);
        if (!makeDirectories(folder) ||
            !icon.picture->savePng(fromNativePath(folder + "/" + iconName))) {
            return ShortcutResult::Failed;
        }
    }
    return writeWhole(entryPath(home, shortcut.id), entryText(shortcut)) ? ShortcutResult::Installed
                                                                         : ShortcutResult::Failed;
}

void removeShortcut(const std::wstring& id, const std::wstring& program) {
    const std::string home = dataHome();
    const std::string entry = entryPath(home, id);
    std::ifstream in(entry, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (home.empty() || text.find("\nExec=" + execValue(program) + "\n") == std::string::npos) {
        return;
    }
    unlink(entry.c_str());
    for (int size : ICON_SIZES) {
        unlink((iconFolder(home, size) + "/" + toUtf8(id) + ".png").c_str());
    }
}

}  // namespace platform
