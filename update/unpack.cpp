#include "update/unpack.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/paths.h"
#include "platform/system.h"
#include "update/checksums.h"

namespace {

// Unpacked bytes are written in blocks of this size.
constexpr std::size_t BLOCK_SIZE = 65536;
// The decoder counts its input in 32 bits; longer pieces are handed over in parts.
constexpr std::size_t MAX_PIECE = std::size_t{1} << 30;

// The two bytes every gzip member starts with, and the header flags gzip reserves.
constexpr unsigned char GZIP_MAGIC[] = {0x1f, 0x8b};
constexpr int RESERVED_FLAGS = 0xe0;

}  // namespace

// The decoder, the target and the check of what was written. A step either moves the
// stream on or tells that it needs more input.
class GzipUnpacker::Stream {
public:
    Stream(const std::wstring& target, const UnpackedFile& expected)
        : output(platform::openFile(target, "wb")),
          expected(expected),
          block(BLOCK_SIZE),
          state(std::make_unique<inflate_state>()) {
        isal_inflate_init(state.get());
        if (output == nullptr) {
            failure = UnpackOutcome::TargetNotWritable;
        }
    }

    ~Stream() { close(); }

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

    UnpackOutcome finish() {
        if (!over()) {
            take(pending.data(), pending.size(), true);
        }
        pending.clear();
        if (failure == UnpackOutcome::Unpacked) {
            writeBlock();
        }
        // A target that cannot be flushed to the disk was not written either.
        if (!close() && failure == UnpackOutcome::Unpacked) {
            failure = UnpackOutcome::TargetNotWritable;
        }
        if (failure != UnpackOutcome::Unpacked) {
            return failure;
        }
        return written == expected.size && crc.hex() == expected.crc ? UnpackOutcome::Unpacked
                                                                     : UnpackOutcome::NotAsListed;
    }

private:
    enum class Step { Look, Header, Member, Copy, Done };

    bool over() const { return failure != UnpackOutcome::Unpacked || step == Step::Done; }

    // Takes the input at `data`; returns how many of its bytes were used. Fewer than
    // all are used only when more input must come before the rest can be read. With
    // `last`, nothing follows: the stream ends here.
    std::size_t take(const unsigned char* data, std::size_t size, bool last) {
        state->next_in = const_cast<unsigned char*>(data);
        state->avail_in = static_cast<std::uint32_t>(size);
        while (!over() && advance(last)) {
        }
        return over() ? size : size - state->avail_in;
    }

    // Closes the target; false when it could not be flushed to the disk.
    bool close() {
        std::FILE* file = std::exchange(output, nullptr);
        return file == nullptr || std::fclose(file) == 0;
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
        if (state->avail_in < 2 && !last) {
            return false;
        }
        const unsigned char* next = state->next_in;
        if (state->avail_in >= 2 && next[0] == GZIP_MAGIC[0] && next[1] == GZIP_MAGIC[1]) {
            isal_inflate_reset(state.get());
            state->crc_flag = ISAL_GZIP_NO_HDR_VER;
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
        const int result = isal_read_gzip_header(state.get(), &header);
        if (result == ISAL_END_INPUT) {
            return needInput(last);
        }
        if (result != ISAL_DECOMP_OK || (header.flags & RESERVED_FLAGS) != 0) {
            failure = UnpackOutcome::Broken;
            return false;
        }
        step = Step::Member;
        return true;
    }

    // Unpacks one block. The decoder checks the member's trailer: its CRC-32, which
    // then also counts for the content, and its length.
    bool inflateBlock(bool last) {
        state->next_out = block.data() + filled;
        state->avail_out = static_cast<std::uint32_t>(block.size() - filled);
        const std::uint32_t inputBefore = state->avail_in;
        if (isal_inflate(state.get()) != ISAL_DECOMP_OK) {
            failure = UnpackOutcome::Broken;
            return false;
        }
        const std::size_t produced = block.size() - filled - state->avail_out;
        memberBytes += static_cast<std::int64_t>(produced);
        unpacked(produced);
        if (state->block_state == ISAL_BLOCK_FINISH) {
            crc.addCombined(state->crc, memberBytes);
            sawMember = true;
            step = Step::Look;
            return true;
        }
        if (produced == 0 && state->avail_in == inputBefore) {
            return needInput(last);
        }
        return true;
    }

    bool copy(bool last) {
        if (state->avail_in > 0) {
            crc.add(state->next_in, state->avail_in);
            if (counted(state->avail_in) &&
                std::fwrite(state->next_in, 1, state->avail_in, output) != state->avail_in) {
                failure = UnpackOutcome::TargetNotWritable;
            }
            state->next_in += state->avail_in;
            state->avail_in = 0;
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
            failure = UnpackOutcome::Broken;
        }
        return false;
    }

    // Counts unpacked bytes; false once they pass the listed size, which stops the
    // stream.
    bool counted(std::size_t size) {
        written += static_cast<std::int64_t>(size);
        if (written > expected.size) {
            failure = UnpackOutcome::NotAsListed;
            return false;
        }
        return true;
    }

    // Takes `size` bytes the decoder placed in the block after those it holds, and
    // writes the block once it is full: few large writes, whatever the input pieces.
    void unpacked(std::size_t size) {
        if (!counted(size)) {
            return;
        }
        filled += size;
        if (filled == block.size()) {
            writeBlock();
        }
    }

    void writeBlock() {
        if (filled > 0 && std::fwrite(block.data(), 1, filled, output) != filled) {
            failure = UnpackOutcome::TargetNotWritable;
        }
        filled = 0;
    }

    std::FILE* output;
    UnpackOutcome failure = UnpackOutcome::Unpacked;
    const UnpackedFile expected;
    std::vector<unsigned char> block;
    std::size_t filled = 0;                // unpacked bytes in `block` not yet written
    std::unique_ptr<inflate_state> state;  // large: kept off the stack
    isal_gzip_header header{};
    Step step = Step::Look;
    bool sawMember = false;
    std::int64_t memberBytes = 0;
    std::int64_t written = 0;
    Crc32 crc;                           // of everything written
    std::vector<unsigned char> pending;  // input kept until more arrives
};

GzipUnpacker::GzipUnpacker(const std::wstring& target, const UnpackedFile& expected)
    : stream(std::make_unique<Stream>(target, expected)) {}

GzipUnpacker::~GzipUnpacker() = default;

void GzipUnpacker::add(const void* data, std::size_t size) {
    stream->add(static_cast<const unsigned char*>(data), size);
}

UnpackOutcome GzipUnpacker::finish() {
    return stream->finish();
}

UnpackOutcome gunzipFile(const std::wstring& compressed, const std::wstring& target,
                         const UnpackedFile& expected) {
    GzipUnpacker unpacker(target, expected);
    const bool readWhole = readFileInBlocks(
        compressed, [&](const unsigned char* data, std::size_t size) { unpacker.add(data, size); });
    const UnpackOutcome outcome = unpacker.finish();
    return readWhole ? outcome : UnpackOutcome::SourceNotReadable;
}
