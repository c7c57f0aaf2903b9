// Feeds arbitrary text, as a server could send it, to the readers of the manifest and
// of file list lines. They must never crash, and what they read must come back the
// same when written and read again: publish and a launcher never disagree about a
// text one of them wrote.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "update/format/file_list.h"
#include "update/format/hex_digest.h"
#include "update/format/manifest_format.h"

namespace {

void checkManifest(const std::string& text) {
    const ManifestReading reading = parseManifest(text);
    if (reading.fields.has_value() == !reading.fault.empty()) {
        std::abort();
    }
    // Publish writes the launcher's digest as lower-case hexadecimal or not at all; any
    // other value (a comment mark, a `=`, a NUL) is not one it could write back.
    const bool writable = reading.fields && (reading.fields->launcherChecksum.empty() ||
                                             isLowerHex(reading.fields->launcherChecksum, 64));
    if (!writable) {
        return;
    }
    if (parseManifest(manifestText(*reading.fields)).fields != reading.fields) {
        std::abort();
    }
}

void checkListLines(const std::string& text) {
    for (const std::string& line : listLines(text)) {
        const std::optional<ListedFile> file = parseListLine(line);
        if (!file) {
            continue;
        }
        const std::vector<std::string> written = listLines(listLine(*file));
        if (file->sha256.size() > 64 || written.size() != 1 || parseListLine(written[0]) != file) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkManifest(text);
    checkListLines(text);
    return 0;
}
