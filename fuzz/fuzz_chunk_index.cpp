// Feeds arbitrary bytes to the chunk index reader: an index it reads must hold
// together (chunks within the maximum adding up to the file, segments within the
// compressed copy) and be written back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/format/chunk_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const ChunkIndexReading reading = readChunkIndex(bytes);
    if (!reading.index) {
        if (reading.refusal == ChunkIndexRefusal::None) {
            std::abort();
        }
        return 0;
    }
    const ChunkIndex& index = *reading.index;
    std::uint64_t unpacked = 0;
    for (const IndexedChunk& chunk : index.chunks) {
        if (chunk.unpackedLength == 0 || chunk.unpackedLength > index.parameters.maxSize) {
            std::abort();
        }
        unpacked += chunk.unpackedLength;
    }
    if (unpacked != index.fileSize || segmentOffsets(index).back() > index.copySize ||
        chunkIndexBytes(index) != bytes) {
        std::abort();
    }
    return 0;
}
