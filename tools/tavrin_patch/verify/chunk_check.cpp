/*
 * Compares a chunk index with its row of the file list, and separately proves the index against
 * the compressed copy it describes. The first job looks only at fields and gathers each
 * disagreement. The second walks the copy forward through one stream, and each segment passes a
 * length cap, a read, an inflate on its own and a hash before its content joins a running SHA-256.
 * That digest is compared only after the last chunk, so the walk gives at most one problem.
 */
#include "tools/tavrin_patch/verify/chunk_check.h"

#include <fstream>

#include "update/format/checksums.h"
#include "update/format/segment_inflate.h"

namespace {

// No segment of a chunk is longer: deflate's worst case for the largest chunk, with
// room to spare. A longer one is refused before a buffer is made for it.
std::uint64_t longestSegment(const ChunkIndex& index) {
    // A maxSize of 65536 gives 65536 + 8192 + 1024 = 74752 bytes. The first operand is widened so
    // that the sum is made in 64 bits.
    return std::uint64_t{index.parameters.maxSize} + index.parameters.maxSize / 8 + 1024;
}

// Checks the segments one after the other, stopping at the first bad one.
class SegmentWalk {
public:
    SegmentWalk(const std::filesystem::path& copy, const ChunkIndex& index)
        : in(copy, std::ios::binary), index(index) {}

    std::vector<std::string> run() {
        // The only seek: segments lie back to back, so each read leaves the stream at the next
        // one. `offset` follows for the message alone, and moves after the check so that a fault
        // names the start of its own segment.
        in.seekg(static_cast<std::streamoff>(index.firstSegmentOffset));
        for (std::size_t i = 0; i < index.chunks.size(); ++i) {
            if (const std::string fault = check(index.chunks[i]); !fault.empty()) {
                return {"segment " + std::to_string(i + 1) + " of " +
                        std::to_string(index.chunks.size()) + " at byte " + std::to_string(offset) +
                        " " + fault};
            }
            offset += index.chunks[i].compressedLength;
        }
        if (sha256Text(index.fileSha256) != content.hexDigest()) {
            return {"the chunks make up a file of another SHA-256 than the index's"};
        }
        return {};
    }

private:
    std::string check(const IndexedChunk& chunk) {
        // The length comes from the index, so it is tested before it sizes the buffer.
        if (chunk.compressedLength > longestSegment(index)) {
            return "is longer than any segment can be";
        }
        segment.resize(chunk.compressedLength);
        // A copy that could not be opened, or that ends inside the segment, fails here, since a
        // short read also makes the stream false.
        if (!in.read(reinterpret_cast<char*>(segment.data()),
                     static_cast<std::streamsize>(segment.size()))) {
            return "cannot be read";
        }
        const std::optional<std::span<const std::uint8_t>> inflated =
            inflater.inflate(segment, chunk.unpackedLength);
        if (!endsInFullFlush(segment) || !inflated) {
            return "does not inflate alone to " + std::to_string(chunk.unpackedLength) + " bytes";
        }
        if (chunkHash(*inflated, index.parameters.naming) != chunk.hash) {
            return "inflates to other bytes than its chunk hash";
        }
        // Must run in index order and only after the hash matched, because the digest is of the
        // chunks joined together.
        content.add(inflated->data(), inflated->size());
        return {};
    }

    std::ifstream in;
    const ChunkIndex& index;
    // Initialised from the member `index`, so it has to stay declared after it.
    std::uint64_t offset = index.firstSegmentOffset;
    std::vector<std::uint8_t> segment;
    SegmentInflater inflater;
    Sha256 content;
};

}  // namespace

std::vector<std::string> indexProblems(const ChunkIndex& index, const ListedFile& listed) {
    std::vector<std::string> problems;
    if (!usableChunking(index.parameters)) {
        problems.push_back("made with chunk sizes no launcher can cut with");
    }
    if (static_cast<std::int64_t>(index.fileSize) != listed.size) {
        problems.push_back("gives the file " + std::to_string(index.fileSize) + " bytes, listed " +
                           std::to_string(listed.size));
    }
    if (static_cast<std::int64_t>(index.copySize) != listed.compressedSize ||
        sha256Text(index.copySha256) != listed.sha256) {
        problems.push_back("describes another compressed copy than the list's");
    }
    return problems;
}

std::vector<std::string> segmentProblems(const std::filesystem::path& copy,
                                         const ChunkIndex& index) {
    return SegmentWalk(copy, index).run();
}
