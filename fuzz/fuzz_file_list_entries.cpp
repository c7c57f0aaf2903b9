// Feeds arbitrary text to the file list parser: every entry it keeps must have
// a safe relative path and a digest of at most 64 characters, and the published
// byte total must be the sum of the kept sizes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/listed_path.h"
#include "update/text_fetch.h"
#include "update/updater.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // No file is ever opened by the parser; the directory only has to be a name.
    static Updater updater(L"/nonexistent-fuzz-game-dir");
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<ListEntry> entries = parseFileList(updater.status, text);
    std::uint64_t total = 0;
    for (const ListEntry& entry : entries) {
        if (!isSafeRelativePath(entry.path) || entry.sha256.size() > 64 || entry.needsUpdate ||
            entry.failed) {
            std::abort();
        }
        total += static_cast<std::uint64_t>(entry.size);
    }
    if (static_cast<std::int64_t>(total) != updater.status.bytesTotal.load()) {
        std::abort();
    }
    return 0;
}
