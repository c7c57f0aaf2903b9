#include "update/unpack.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/system.h"
#include "update/checksums.h"

namespace {

// Unpacking works in blocks of this size, so memory use does not grow with the file.
constexpr std::size_t BLOCK_SIZE = 65536;
// The compressed copy is read in larger pieces, which saves read calls on big files.
constexpr std::size_t INPUT_SIZE = 2 * BLOCK_SIZE;

// The two bytes every gzip member starts with, and the header flags gzip reserves.
constexpr unsigned char GZIP_MAGIC[] = {0x1f, 0x8b};
constexpr int RESERVED_FLAGS = 0xe0;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Reads the unpacked content of a gzip file, block by block. Members that follow one
// another continue the content; anything after a member that does not start another
// is ignored; a file that does not start as gzip is its own content, copied
// unchanged. (These are the rules of zlib's gzip file functions, which the unpacking
// used before and which published copies may rely on.)
class GzipReader {
public:
    explicit GzipReader(std::FILE* input)
        : input(input), buffer(INPUT_SIZE), state(std::make_unique<inflate_state>()) {
        isal_inflate_init(state.get());
        state->next_in = buffer.data();
    }

    // Fills `block` from its start; returns how many bytes it holds, 0 at the end of
    // the content or after a failure, which `outcome` then tells.
    std::size_t read(std::vector<unsigned char>& block) {
        std::size_t have = 0;
        while (have < block.size() && failure == UnpackOutcome::Unpacked && step != Step::Done) {
            have += advance(block.data() + have, block.size() - have);
        }
        return failure == UnpackOutcome::Unpacked ? have : 0;
    }

    // `Unpacked` while nothing went wrong.
    UnpackOutcome outcome() const { return failure; }

private:
    enum class Step { Look, Header, Member, Copy, Done };

    // One step of reading: unpacks or copies into `out`, or moves to the next step.
    // Returns the bytes placed in `out`.
    std::size_t advance(unsigned char* out, std::size_t room) {
        switch (step) {
            case Step::Look:
                look();
                return 0;
            case Step::Header:
                readHeader();
                return 0;
            case Step::Member:
                return inflateInto(out, room);
            case Step::Copy:
                return copyInto(out, room);
            case Step::Done:
                break;
        }
        return 0;
    }

    // At the start of the file or after a member: another member, a plain file, or
    // the end. The input is topped up first, so that a member's header lies whole in
    // the buffer unless it is longer than the buffer.
    void look() {
        if (state->avail_in < buffer.size()) {
            refill();
        }
        const unsigned char* next = state->next_in;
        if (state->avail_in >= 2 && next[0] == GZIP_MAGIC[0] && next[1] == GZIP_MAGIC[1]) {
            isal_inflate_reset(state.get());
            state->crc_flag = ISAL_GZIP_NO_HDR_VER;
            isal_gzip_header_init(&header);
            step = Step::Header;
            return;
        }
        step = sawMember ? Step::Done : Step::Copy;
    }

    void readHeader() {
        const int result = isal_read_gzip_header(state.get(), &header);
        if (result == ISAL_END_INPUT) {
            needInput();
            return;
        }
        if (result != ISAL_DECOMP_OK || (header.flags & RESERVED_FLAGS) != 0) {
            failure = UnpackOutcome::Broken;
            return;
        }
        step = Step::Member;
    }

    std::size_t inflateInto(unsigned char* out, std::size_t room) {
        state->next_out = out;
        state->avail_out = static_cast<std::uint32_t>(room);
        const std::uint32_t inputBefore = state->avail_in;
        if (isal_inflate(state.get()) != ISAL_DECOMP_OK) {
            failure = UnpackOutcome::Broken;
            return 0;
        }
        const std::size_t produced = room - state->avail_out;
        if (state->block_state == ISAL_BLOCK_FINISH) {
            sawMember = true;
            step = Step::Look;
        } else if (produced == 0 && state->avail_in == 0 && inputBefore == 0) {
            needInput();
        } else if (state->avail_in == 0) {
            refill();
        }
        return produced;
    }

    std::size_t copyInto(unsigned char* out, std::size_t room) {
        if (state->avail_in == 0) {
            refill();
            if (state->avail_in == 0) {
                step = Step::Done;
                return 0;
            }
        }
        const std::size_t count = std::min<std::size_t>(room, state->avail_in);
        std::copy_n(state->next_in, count, out);
        state->next_in += count;
        state->avail_in -= static_cast<std::uint32_t>(count);
        return count;
    }

    // More input is needed to go on: a stream cut short when the file has ended.
    void needInput() {
        if (!refill() || state->avail_in == 0) {
            failure = failure == UnpackOutcome::Unpacked ? UnpackOutcome::Broken : failure;
        }
    }

    // Moves the unread input to the front of the buffer and reads more after it.
    // False when the file has ended or could not be read (then `failure` tells).
    bool refill() {
        if (ended) {
            return false;
        }
        const std::size_t kept = state->avail_in;
        std::memmove(buffer.data(), state->next_in, kept);
        const std::size_t count = std::fread(buffer.data() + kept, 1, buffer.size() - kept, input);
        state->next_in = buffer.data();
        state->avail_in = static_cast<std::uint32_t>(kept + count);
        if (count < buffer.size() - kept) {
            ended = true;
            if (std::ferror(input)) {
                failure = UnpackOutcome::SourceNotReadable;
                return false;
            }
        }
        return true;
    }

    std::FILE* input;
    std::vector<unsigned char> buffer;
    std::unique_ptr<inflate_state> state;  // large: kept off the stack
    isal_gzip_header header{};
    Step step = Step::Look;
    bool sawMember = false;
    bool ended = false;
    UnpackOutcome failure = UnpackOutcome::Unpacked;
};

// Copies the unpacked content into `output`, checking it as it goes.
UnpackOutcome copyChecked(GzipReader& input, std::FILE* output, const UnpackedFile& expected) {
    std::vector<unsigned char> block(BLOCK_SIZE);
    std::int64_t written = 0;
    Crc32 crc;
    std::size_t count = 0;
    while ((count = input.read(block)) > 0) {
        written += static_cast<std::int64_t>(count);
        if (written > expected.size) {
            return UnpackOutcome::NotAsListed;
        }
        crc.add(block.data(), count);
        if (std::fwrite(block.data(), 1, count, output) != count) {
            return UnpackOutcome::TargetNotWritable;
        }
    }
    if (input.outcome() != UnpackOutcome::Unpacked) {
        return input.outcome();
    }
    if (written != expected.size || crc.hex() != expected.crc) {
        return UnpackOutcome::NotAsListed;
    }
    return UnpackOutcome::Unpacked;
}

}  // namespace

UnpackOutcome gunzipFile(const std::wstring& compressed, const std::wstring& target,
                         const UnpackedFile& expected) {
    FileHandle source(platform::openFile(compressed, "rb"));
    if (!source) {
        return UnpackOutcome::SourceNotReadable;
    }
    FileHandle output(platform::openFile(target, "wb"));
    if (!output) {
        return UnpackOutcome::TargetNotWritable;
    }
    GzipReader input(source.get());
    UnpackOutcome outcome = copyChecked(input, output.get(), expected);
    // A target that cannot be flushed to the disk was not written either.
    if (std::fclose(output.release()) != 0 && outcome == UnpackOutcome::Unpacked) {
        outcome = UnpackOutcome::TargetNotWritable;
    }
    return outcome;
}
