/*
 * Decides whether a listed path uses a name reserved for the launcher, and reduces listed paths to
 * a form in which two of them can be compared. Both public checks split the path with namesOf,
 * which trims and folds every name through comparableName. The reserved names and suffixes pass
 * through comparableName as well, so both sides of a comparison have the same form.
 */
#include "update/format/launcher_files.h"

#include <vector>

#include "foundation/paths.h"
#include "platform/disk.h"
#include "platform/durable_file.h"
#include "platform/file_names.h"

namespace {

// One name of a path as the file system compares it.
std::wstring comparableName(std::wstring name) {
    while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) {
        name.pop_back();
    }
    return platform::caseFoldedName(name);
}

// The names of a path, without empty names and "." (which name nothing new).
std::vector<std::wstring> namesOf(const std::wstring& path) {
    std::vector<std::wstring> names;
    std::wstring name;
    // The loop runs one step past the end, so the last name is closed just as one before a
    // separator is: "a\b//c" gives a, b and c.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != L'\\' && path[i] != L'/') {
            name.push_back(path[i]);
            continue;
        }
        if (!name.empty() && name != L".") {
            names.push_back(comparableName(name));
        }
        name.clear();
    }
    return names;
}

bool endsWith(const std::wstring& text, const std::wstring& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::wstring directoryLockPath(const std::wstring& gameDir) {
    return gameDir + L"/" + DIRECTORY_LOCK_NAME;
}

bool isLauncherOwnFile(const std::string& listedPath) {
    const std::vector<std::wstring> names = namesOf(toWide(listedPath));
    if (names.empty()) {
        return false;
    }
    // Every name is tested, not just the last, because this suffix can stand on a folder:
    // "data.tavrin-aside/x.bin" counts as the launcher's own.
    for (const std::wstring& name : names) {
        if (endsWith(name, comparableName(ASIDE_STAGING_SUFFIX))) {
            return true;
        }
    }
    const std::wstring& last = names.back();
    for (const wchar_t* suffix :
         {DOWNLOAD_STAGING_SUFFIX, UNPACK_STAGING_SUFFIX, platform::DURABLE_WRITE_SUFFIX,
          platform::REPLACEMENT_COPY_SUFFIX, PREVIOUS_STAGING_SUFFIX}) {
        if (endsWith(last, comparableName(suffix))) {
            return true;
        }
    }
    // The fixed file names are reserved only directly in the game directory, so "sub/unins.ini" is
    // not matched.
    if (names.size() != 1) {
        return false;
    }
    for (const wchar_t* own : {SETTINGS_FILE_NAME, INSTALL_RECORD_NAME, STAGING_JOURNAL_NAME,
                               ACCEPTED_VERSION_FILE_NAME, DIRECTORY_LOCK_NAME}) {
        if (last == comparableName(own)) {
            return true;
        }
    }
    return false;
}

std::wstring comparablePath(const std::string& listedPath) {
    std::wstring path;
    for (const std::wstring& name : namesOf(toWide(listedPath))) {
        path += (path.empty() ? L"" : L"/") + name;
    }
    return path;
}
