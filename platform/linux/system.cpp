// Linux implementation of the operating-system services.
#include "platform/system.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/message_log.h"

namespace platform {

namespace {

constexpr wchar_t REPLACEMENT_CHARACTER = 0xFFFD;

// The code page of the locale the process started with. Loading a locale costs more
// than converting a path, and paths are converted once per listed file, so it is
// loaded once.
const std::string& localeCodePage() {
    static const std::string codePage = [] {
        locale_t locale = newlocale(LC_CTYPE_MASK, "", nullptr);
        if (locale == nullptr) {
            return std::string("UTF-8");
        }
        std::string name = nl_langinfo_l(CODESET, locale);
        freelocale(locale);
        return name.empty() ? std::string("UTF-8") : name;
    }();
    return codePage;
}

// The code page server texts are written in: the override, else the locale's.
std::string systemCodePage() {
    if (const char* name = std::getenv("TAVRIN_CODE_PAGE"); name && *name) {
        return name;
    }
    return localeCodePage();
}

// Converts with iconv; every byte sequence the source cannot decode becomes one
// replacement character, so nothing is dropped silently.
std::wstring decode(const std::string& bytes, const std::string& codePage) {
    iconv_t converter = iconv_open("WCHAR_T", codePage.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        converter = iconv_open("WCHAR_T", "UTF-8");
    }
    std::wstring result;
    std::vector<wchar_t> buffer(bytes.size() + 4);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* out = reinterpret_cast<char*>(buffer.data());
        size_t outLeft = buffer.size() * sizeof(wchar_t);
        size_t done = iconv(converter, &in, &inLeft, &out, &outLeft);
        result.append(buffer.data(), reinterpret_cast<wchar_t*>(out) - buffer.data());
        if (done != static_cast<size_t>(-1)) {
            break;
        }
        if (errno == E2BIG) {
            continue;
        }
        // An invalid or incomplete sequence: mark it and go on behind its first byte.
        result.push_back(REPLACEMENT_CHARACTER);
        ++in;
        --inLeft;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(converter);
    return result;
}

using ShowSimpleMessageBox = decltype(&SDL_ShowSimpleMessageBox);

// SDL's message box, with SDL loaded when the first box is shown (or found loaded, in
// the launcher). A program that shows none, such as the operator tool, then starts
// without SDL and the sound and window-system libraries it brings, whose loading was
// half of the tool's start-up time. None when SDL is not installed.
ShowSimpleMessageBox simpleMessageBox() {
    static const ShowSimpleMessageBox show = [] {
        void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        void* found = sdl != nullptr ? dlsym(sdl, "SDL_ShowSimpleMessageBox") : nullptr;
        return reinterpret_cast<ShowSimpleMessageBox>(found);
    }();
    return show;
}

bool hasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace

std::FILE* openMessageLog() {
    const char* logPath = std::getenv("TAVRIN_MESSAGE_LOG");
    if (logPath == nullptr || *logPath == '\0') {
        return nullptr;
    }
    return std::fopen(logPath, "ab");
}

std::wstring executablePath() {
    std::vector<char> buffer(4096);
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) {
        return {};
    }
    return fromNativePath(std::string(buffer.data(), static_cast<size_t>(length)));
}

std::int64_t wallClockMs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

DirectoryResult createDirectory(const std::wstring& path) {
    if (mkdir(nativePath(path).c_str(), 0755) == 0) {
        return DirectoryResult::Created;
    }
    switch (errno) {
        case EEXIST:
            return DirectoryResult::AlreadyExists;
        case EACCES:
        case EPERM:
            return DirectoryResult::AccessDenied;
        default:
            return DirectoryResult::Failed;
    }
}

FileKind fileKind(const std::wstring& path) {
    struct stat info {};
    if (stat(nativePath(path).c_str(), &info) != 0) {
        return FileKind::Missing;
    }
    if (S_ISREG(info.st_mode)) {
        return FileKind::Regular;
    }
    return S_ISDIR(info.st_mode) ? FileKind::Directory : FileKind::Other;
}

std::FILE* openFile(const std::wstring& path, const char* mode) {
    return std::fopen(nativePath(path).c_str(), mode);
}

// Any open file may be renamed over or removed here.
std::FILE* openFileSharedForReading(const std::wstring& path) {
    return openFile(path, "rb");
}

bool removeFile(const std::wstring& path) {
    return unlink(nativePath(path).c_str()) == 0;
}

bool removeDirectory(const std::wstring& path) {
    return rmdir(nativePath(path).c_str()) == 0;
}

bool renameFile(const std::wstring& from, const std::wstring& to) {
    return std::rename(nativePath(from).c_str(), nativePath(to).c_str()) == 0;
}

bool makeExecutable(const std::wstring& path) {
    return chmod(nativePath(path).c_str(), 0755) == 0;
}

std::string nativePath(const std::wstring& path) {
    std::string native = toUtf8(path);
    for (char& c : native) {
        if (c == '\\') {
            c = '/';
        }
    }
    return native;
}

std::wstring fromNativePath(const std::string& path) {
    return decode(path, "UTF-8");
}

std::wstring widenFromCodePage(const std::string& bytes) {
    // Like the system conversion, the text ends at its first NUL byte.
    return decode(bytes.substr(0, bytes.find('\0')), systemCodePage());
}

std::string toUtf8(const std::wstring& text) {
    std::string result;
    for (wchar_t wide : text) {
        auto c = static_cast<std::uint32_t>(wide);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = REPLACEMENT_CHARACTER;
        }
        if (c < 0x80) {
            result.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            result.push_back(static_cast<char>(0xC0 | (c >> 6)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            result.push_back(static_cast<char>(0xE0 | (c >> 12)));
            result.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            result.push_back(static_cast<char>(0xF0 | (c >> 18)));
            result.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return result;
}

std::wstring fromUtf8(const std::string& text) {
    return decode(text, "UTF-8");
}

std::vector<std::string> loadedModules() {
    std::vector<std::string> modules;
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) {
        return modules;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        const char* path = std::strchr(line, '/');
        if (path == nullptr) {
            continue;
        }
        std::string module(path);
        module.erase(module.find_last_not_of('\n') + 1);
        if (modules.empty() || modules.back() != module) {
            modules.push_back(module);
        }
    }
    std::fclose(maps);
    return modules;
}

bool isTerminal(int stream) {
    return isatty(stream) == 1;
}

void showMessageBox(const std::wstring& text, const std::wstring& caption, MessageBoxIcon icon) {
    appendToMessageLog(text, caption);
    if (!hasDisplay()) {
        return;
    }
    const ShowSimpleMessageBox show = simpleMessageBox();
    if (show == nullptr) {
        return;
    }
    Uint32 flags = icon == MessageBoxIcon::Error ? SDL_MESSAGEBOX_ERROR : 0;
    show(flags, toUtf8(caption).c_str(), toUtf8(text).c_str(), nullptr);
}

}  // namespace platform
