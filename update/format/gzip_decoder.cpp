#include "update/format/gzip_decoder.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "update/format/checksums.h"

namespace {

// Content goes to the sink in blocks of this size: few large writes, whatever the
// input pieces.
constexpr std::size_t BLOCK_SIZE = 65536;
// The decoder counts its input in 32 bits; longer pieces are handed over in parts.
constexpr std::size_t MAX_PIECE = std::size_t{1} << 30;

// The two bytes every gzip member starts with, and the header flags gzip reserves.
constexpr unsigned char GZIP_MAGIC[] = {0x1f, 0x8b};
constexpr int RESERVED_FLAGS = 0xe0;

}  // namespace

// The steps of the stream. A step either moves the stream on or tells that it needs
// more input.
class GzipDecoder::State {
public:
    explicit State(GzipSink sink)
        // Neither is cleared first: the block is only read where it was decoded into, and
        // the library's own initialisation sets up its state.
        : sink(std::move(sink)),
          block(std::make_unique_for_overwrite<unsigned char[]>(BLOCK_SIZE)),
          inflater(std::make_unique_for_overwrite<inflate_state>()) {
        isal_inflate_init(inflater.get());
    }

    void add(const unsigned char* bytes, std::size_t size) {
        while (size > 0 && !over()) {
            const std::size_t piece = std::min(size, MAX_PIECE);
            if (pending.empty()) {
                const std::size_t used = take(bytes, piece, false);
                pending.assign(bytes + used, bytes + piece);
            } else {
                // Only the first bytes of a member arrive in parts this small.
                pending.insert(pending.end(), bytes, bytes + piece);
                const std::size_t used = take(pending.data(), pending.size(), false);
                pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
            }
            bytes += piece;
            size -= piece;
        }
    }

    GzipEnd finish() {
        if (!over()) {
            take(pending.data(), pending.size(), true);
        }
        pending.clear();
        if (end == GzipEnd::Complete) {
            flushBlock();
        }
        return end;
    }

    std::uint32_t contentCrc() const { return crc.value(); }

private:
    enum class Step { Look, Header, Member, Copy, Done };

    bool over() const { return end != GzipEnd::Complete || step == Step::Done; }

    // Takes the input at `data`; returns how many of its bytes were used. Fewer than
    // all are used only when more input must come before the rest can be read. With
    // `last`, nothing follows: the stream ends here.
    std::size_t take(const unsigned char* data, std::size_t size, bool last) {
        inflater->next_in = const_cast<unsigned char*>(data);
        inflater->avail_in = static_cast<std::uint32_t>(size);
        while (!over() && advance(last)) {
        }
        return over() ? size : size - inflater->avail_in;
    }

    // One step; false when the stream cannot go on without more input.
    bool advance(bool last) {
        switch (step) {
            case Step::Look:
                return look(last);
            case Step::Header:
                return readHeader(last);
            case Step::Member:
                return inflateBlock(last);
            case Step::Copy:
                return copy(last);
            case Step::Done:
                break;
        }
        return false;
    }

    // At the start or after a member: another member, a plain file, or the end.
    bool look(bool last) {
        if (inflater->avail_in < 2 && !last) {
            return false;
        }
        const unsigned char* next = inflater->next_in;
        if (inflater->avail_in >= 2 && next[0] == GZIP_MAGIC[0] && next[1] == GZIP_MAGIC[1]) {
            isal_inflate_reset(inflater.get());
            inflater->crc_flag = ISAL_GZIP_NO_HDR_VER;
            isal_gzip_header_init(&header);
            memberBytes = 0;
            step = Step::Header;
            return true;
        }
        step = sawMember ? Step::Done : Step::Copy;
        return true;
    }

    // The decoder keeps a header that arrives in parts and goes on with the next part.
    bool readHeader(bool last) {
        const int result = isal_read_gzip_header(inflater.get(), &header);
        if (result == ISAL_END_INPUT) {
            return needInput(last);
        }
        if (result != ISAL_DECOMP_OK || (header.flags & RESERVED_FLAGS) != 0) {
            end = GzipEnd::Damaged;
            return false;
        }
        step = Step::Member;
        return true;
    }

    // Decodes into the block after the content it holds. The decoder checks the
    // member's trailer: its CRC-32, which then also counts for the content, and its
    // length.
    bool inflateBlock(bool last) {
        inflater->next_out = block.get() + filled;
        inflater->avail_out = static_cast<std::uint32_t>(BLOCK_SIZE - filled);
        const std::uint32_t inputBefore = inflater->avail_in;
        if (isal_inflate(inflater.get()) != ISAL_DECOMP_OK) {
            end = GzipEnd::Damaged;
            return false;
        }
        const std::size_t produced = BLOCK_SIZE - filled - inflater->avail_out;
        memberBytes += static_cast<std::int64_t>(produced);
        filled += produced;
        if (filled == BLOCK_SIZE) {
            flushBlock();
        }
        if (inflater->block_state == ISAL_BLOCK_FINISH) {
            crc.addCombined(inflater->crc, memberBytes);
            sawMember = true;
            step = Step::Look;
            return true;
        }
        if (produced == 0 && inflater->avail_in == inputBefore) {
            return needInput(last);
        }
        return true;
    }

    // Input that is not gzip is the content itself.
    bool copy(bool last) {
        if (inflater->avail_in > 0) {
            crc.add(inflater->next_in, inflater->avail_in);
            deliver(inflater->next_in, inflater->avail_in);
            inflater->next_in += inflater->avail_in;
            inflater->avail_in = 0;
        }
        if (!last) {
            return false;
        }
        step = Step::Done;
        return true;
    }

    // The stream cannot go on with what it has: it waits for more, or, at its end,
    // was cut short.
    bool needInput(bool last) {
        if (last) {
            end = GzipEnd::Truncated;
        }
        return false;
    }

    void flushBlock() {
        if (filled > 0) {
            deliver(block.get(), filled);
        }
        filled = 0;
    }

    void deliver(const unsigned char* data, std::size_t size) {
        if (end == GzipEnd::Complete && !sink(data, size)) {
            end = GzipEnd::Stopped;
        }
    }

    GzipSink sink;
    GzipEnd end = GzipEnd::Complete;
    std::unique_ptr<unsigned char[]> block;   // BLOCK_SIZE bytes
    std::size_t filled = 0;                   // decoded bytes in `block` not yet delivered
    std::unique_ptr<inflate_state> inflater;  // large: kept off the stack
    isal_gzip_header header{};
    Step step = Step::Look;
    bool sawMember = false;
    std::int64_t memberBytes = 0;
    Crc32 crc;                           // of the content
    std::vector<unsigned char> pending;  // input kept until more arrives
};

GzipDecoder::GzipDecoder(GzipSink sink) : state(std::make_unique<State>(std::move(sink))) {}

GzipDecoder::~GzipDecoder() = default;

void GzipDecoder::add(const void* data, std::size_t size) {
    state->add(static_cast<const unsigned char*>(data), size);
}

GzipEnd GzipDecoder::finish() {
    return state->finish();
}

std::uint32_t GzipDecoder::contentCrc() const {
    return state->contentCrc();
}
