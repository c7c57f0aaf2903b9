/*
 * Reads and writes chunk list rows by extending the file list's own row code with two index
 * fields. Reading is strict about the field count and the index fields, but the first five keep
 * parseListLine's lenient reading.
 */
#include "update/format/chunk_list.h"

#include "update/format/chunk_index.h"
#include "update/format/decimal_number.h"
#include "update/format/hex_digest.h"

namespace {

constexpr std::size_t FIELD_COUNT = 7;

}  // namespace

std::optional<ChunkListEntry> parseChunkListLine(std::string line) {
    // Done before splitting, since the CR would otherwise stay in the seventh field, the digest.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    const std::vector<std::string> fields = splitFields(line);
    if (fields.size() != FIELD_COUNT) {
        return std::nullopt;
    }
    // The whole line can be passed on: parseListLine ignores fields after the fifth.
    std::optional<ListedFile> file = parseListLine(line);
    const std::optional<std::uint64_t> indexSize = parseExactSize(fields[5]);
    if (!file || !indexSize || *indexSize > MAX_CHUNK_INDEX_SIZE ||
        !isLowerHex(fields[6], SHA256_HEX_DIGITS)) {
        return std::nullopt;
    }
    return ChunkListEntry{std::move(*file), *indexSize, fields[6]};
}

std::vector<ChunkListEntry> parseChunkList(const std::string& text) {
    std::vector<ChunkListEntry> entries;
    for (std::string& line : listLines(text)) {
        if (std::optional<ChunkListEntry> entry = parseChunkListLine(std::move(line))) {
            entries.push_back(std::move(*entry));
        }
    }
    return entries;
}

std::string chunkListLine(const ChunkListEntry& entry) {
    std::string line = listLine(entry.file);
    // Takes off listLine's LF so the two index fields continue the same row.
    line.pop_back();
    return line + '\t' + std::to_string(entry.indexSize) + '\t' + entry.indexSha256 + '\n';
}
