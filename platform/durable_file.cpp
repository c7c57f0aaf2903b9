/*
 * Stages new content under a sibling name and swaps it in only once write, flush and close have
 * succeeded.
 */
#include "platform/durable_file.h"

#include "platform/disk.h"
#include "platform/system.h"

namespace platform {

bool writeFileDurably(const std::wstring& path, const std::string& content) {
    const std::wstring temporary = path + DURABLE_WRITE_SUFFIX;
    std::FILE* file = createFreshFile(temporary);
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    const bool flushed = written && flushToStorage(file);
    // Closes after a failed write too, before the rename or removal.
    const bool closed = std::fclose(file) == 0;
    if (!flushed || !closed || !replaceFile(temporary, path)) {
        removeFile(temporary);
        return false;
    }
    // The result is ignored: `path` already holds the new content, so false would be untrue.
    flushFolder(folderOf(path));
    return true;
}

std::wstring folderOf(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos) {
        return L".";
    }
    // A leading separator is kept: `/a` gives `/`, while `a/b/c` gives `a/b`.
    return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

}  // namespace platform
