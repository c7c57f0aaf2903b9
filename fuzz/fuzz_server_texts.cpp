// Feeds arbitrary text, as a server could send it, to the readers of the manifest and
// of file list lines. They must never crash, and what they read must come back the
// same when written and read again: publish and a launcher never disagree about a
// text one of them wrote.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "update/file_list.h"
#include "update/manifest_format.h"

namespace {

void checkManifest(const std::string& text) {
    const ManifestReading reading = parseManifest(text);
    if (reading.fields.has_value() == !reading.fault.empty()) {
        std::abort();
    }
    // A digest with a line break or comment mark is not one publish could write back.
    if (!reading.fields ||
        reading.fields->launcherChecksum.find_first_of("\r\n#;") != std::string::npos) {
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
