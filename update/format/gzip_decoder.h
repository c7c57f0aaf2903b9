// Decoding a gzip file handed over in pieces of any size, by the rules of gzip files:
// members that follow one another continue the content; anything after a member that
// does not start another is ignored; input that does not start as gzip is its own
// content, passed on unchanged. The content goes to a sink as it is decoded, in
// blocks of up to 65,536 bytes; memory use does not grow with the stream. The one
// decoder of the launcher's downloads, and of the tool's check of a published tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// How a stream ended.
enum class GzipEnd {
    Complete,   // every member was whole, or the input was not gzip
    Truncated,  // a member was cut short
    Damaged,    // a header, the deflate data or a trailer does not hold
    Stopped,    // the sink asked to stop
};

// Takes the next piece of content; false stops the stream.
using GzipSink = std::function<bool(const unsigned char* data, std::size_t size)>;

class GzipDecoder {
public:
    explicit GzipDecoder(GzipSink sink);
    ~GzipDecoder();
    GzipDecoder(const GzipDecoder&) = delete;
    GzipDecoder& operator=(const GzipDecoder&) = delete;

    // Decodes the next piece of the stream; after its end, pieces are passed over.
    void add(const void* data, std::size_t size);
    // Ends the stream: the rest of the content goes to the sink.
    GzipEnd finish();
    // The CRC-32 of the content given to the sink, as gzip computes it.
    std::uint32_t contentCrc() const;

private:
    class State;
    std::unique_ptr<State> state;
};
