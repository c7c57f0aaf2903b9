// Feeds arbitrary bytes, as a server could send them, to the reader of the mirror list.
// Whatever it reads is bounded, holds no blank, comment or repeated address, and reads
// back the same when written one address a line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "update/format/mirror_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> addresses = parseMirrorList(text);
    if (addresses.size() > MAX_MIRRORS) {
        std::abort();
    }
    std::string written;
    for (std::size_t index = 0; index < addresses.size(); ++index) {
        const std::string& address = addresses[index];
        if (address.empty() || address.front() == '#' || address.find('\n') != std::string::npos ||
            std::count(addresses.begin(), addresses.begin() + index, address) != 0) {
            std::abort();
        }
        written += address + "\n";
    }
    if (written.size() <= MIRROR_LIST_LIMIT && parseMirrorList(written) != addresses) {
        std::abort();
    }
    return 0;
}
