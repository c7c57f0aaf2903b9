#include "update/format/segment_inflate.h"

#include <isa-l/igzip_lib.h>

#include <memory>

std::optional<std::string> inflateSegment(const unsigned char* data, std::size_t size,
                                          std::int64_t length) {
    if (length < 0 || size > UINT32_MAX || length >= INT32_MAX) {
        return std::nullopt;
    }
    auto inflater = std::make_unique<inflate_state>();
    isal_inflate_init(inflater.get());
    inflater->crc_flag = IGZIP_DEFLATE;
    inflater->next_in = const_cast<unsigned char*>(data);
    inflater->avail_in = static_cast<std::uint32_t>(size);
    // One byte more than wanted tells a segment that holds more.
    std::string content(static_cast<std::size_t>(length) + 1, '\0');
    inflater->next_out = reinterpret_cast<unsigned char*>(content.data());
    inflater->avail_out = static_cast<std::uint32_t>(content.size());
    if (isal_inflate(inflater.get()) != ISAL_DECOMP_OK || inflater->avail_in != 0) {
        return std::nullopt;
    }
    const std::size_t produced = content.size() - inflater->avail_out;
    if (produced != static_cast<std::size_t>(length)) {
        return std::nullopt;
    }
    content.resize(produced);
    return content;
}
