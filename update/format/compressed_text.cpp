/*
 * Unpacks a gzip text in memory through GzipDecoder, whose sink gathers the content and stops it
 * at the cap. Text is returned only after the decoder has reached a complete end; every other
 * outcome comes back with empty text.
 */
#include "update/format/compressed_text.h"

#include "update/format/gzip_decoder.h"

namespace {

// The two bytes every gzip member starts with.
constexpr unsigned char GZIP_MAGIC[] = {0x1f, 0x8b};

bool startsAsGzip(std::string_view bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == GZIP_MAGIC[0] &&
           static_cast<unsigned char>(bytes[1]) == GZIP_MAGIC[1];
}

}  // namespace

std::string compressedTextName(const std::string& textPath) {
    return textPath + COMPRESSED_TEXT_SUFFIX;
}

UnpackedText unpackText(std::string_view compressed, std::size_t maxBytes) {
    // Without the gzip start the decoder would pass the bytes on as their own content.
    if (!startsAsGzip(compressed)) {
        return {};
    }
    UnpackedText unpacked;
    bool tooLarge = false;
    GzipDecoder decoder([&](const unsigned char* data, std::size_t size) {
        // The text never outgrows maxBytes, so the subtraction cannot wrap. With a cap of 100 and
        // 90 bytes held, 10 more fit and 11 stop the decoder.
        if (size > maxBytes - unpacked.text.size()) {
            tooLarge = true;
            return false;
        }
        unpacked.text.append(reinterpret_cast<const char*>(data), size);
        return true;
    });
    decoder.add(compressed.data(), compressed.size());
    const GzipEnd end = decoder.finish();
    // Checked before `end`, because a refusing sink also leaves the decoder short of Complete and
    // would pass for damage.
    if (tooLarge) {
        return {TextUnpacking::TooLarge, {}};
    }
    if (end != GzipEnd::Complete) {
        return {};
    }
    unpacked.outcome = TextUnpacking::Unpacked;
    return unpacked;
}
