/*
 * Path helpers that work on the text alone, beside thin wrappers that leave files, directories,
 * code pages and program starts to the platform layer. Cutting off a directory or a file name
 * relies on `lastSeparator`, so both separators are treated alike. The readers work in blocks of
 * 65,536 bytes.
 */
#include "foundation/paths.h"

#include <cstdio>
#include <vector>

#include "platform/process.h"
#include "platform/system.h"

std::wstring exePath() {
    return platform::executablePath();
}

// Empty when the executable's path is empty or holds no separator.
std::wstring gameDirectory() {
    std::wstring path = exePath();
    std::size_t last = lastSeparator(path);
    return last == std::wstring::npos ? std::wstring() : path.substr(0, last);
}

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

std::size_t lastSeparator(const std::wstring& path) {
    // `i` stays one above the position looked at, so the unsigned counter never goes below zero
    // and an empty path skips the loop.
    for (std::size_t i = path.size(); i > 0; --i) {
        if (isSeparator(path[i - 1])) {
            return i - 1;
        }
    }
    return std::wstring::npos;
}

// Works from the outermost directory inwards, since a directory needs its parent first: for
// "a/b/f.txt" it creates "a", then "a/b", and stops there because that prefix ends at the last
// separator.
bool createDirectories(const std::wstring& path) {
    const std::size_t last = lastSeparator(path);
    if (last == std::wstring::npos) {
        return true;
    }
    std::size_t pos = 0;
    while (true) {
        // A separator in the first position never ends a prefix.
        pos = path.find_first_of(L"\\/", pos + 1);
        std::wstring prefix = path.substr(0, pos);
        platform::DirectoryResult result = platform::createDirectory(prefix);
        if (result == platform::DirectoryResult::Failed) {
            return false;
        }
        if (pos == std::wstring::npos || pos >= last) {
            return true;
        }
    }
}

std::string readWholeFile(const std::wstring& path) {
    std::string content;
    std::FILE* file = platform::openFile(path, "rb");
    if (file == nullptr) {
        return content;
    }
    char buffer[65536];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        content.append(buffer, count);
    }
    std::fclose(file);
    return content;
}

// The same block is refilled for every call, so `take` must copy whatever it wants to keep.
bool readFileInBlocks(
    const std::wstring& path,
    const std::function<void(const unsigned char* data, std::size_t size)>& take) {
    std::FILE* file = platform::openFile(path, "rb");
    if (file == nullptr) {
        return false;
    }
    std::vector<unsigned char> block(65536);
    std::size_t count = 0;
    while ((count = std::fread(block.data(), 1, block.size(), file)) > 0) {
        take(block.data(), count);
    }
    // `fread` returns 0 at the end of the file and on an error alike; only the stream's error flag
    // tells them apart, and it must be read before the file is closed.
    const bool complete = !std::ferror(file);
    std::fclose(file);
    return complete;
}

std::wstring fileNameOf(const std::wstring& path) {
    std::size_t last = lastSeparator(path);
    std::wstring name = last == std::wstring::npos ? path : path.substr(last + 1);
    // A drive prefix such as C: is not part of the name.
    if (last == std::wstring::npos && name.size() >= 2 && name[1] == L':') {
        // "C:setup.exe" has no separator and gives "setup.exe".
        name.erase(0, 2);
    }
    return name;
}

std::string replaceAll(std::string text, const std::string& pattern,
                       const std::string& replacement) {
    // An empty pattern matches at every position, so the loop below would never end.
    if (pattern.empty()) {
        return text;
    }
    std::size_t pos = text.find(pattern);
    while (pos != std::string::npos) {
        text.replace(pos, pattern.size(), replacement);
        // Going on behind the inserted text lets a replacement contain the pattern: "a" to "aa"
        // ends after one step.
        pos = text.find(pattern, pos + replacement.size());
    }
    return text;
}

std::wstring toWide(const std::string& bytes) {
    return platform::widenFromCodePage(bytes);
}

bool shellExecute(const std::wstring& file, const std::wstring& parameters) {
    return platform::openWithDefaultAction(file, parameters);
}
