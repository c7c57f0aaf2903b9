#include "update/download/chunk_sources.h"

#include <algorithm>
#include <iterator>

#include "foundation/paths.h"

bool ChunkSources::addFile(const std::wstring& path) {
    // The file is cut without the lock held; its chunks join the map together.
    std::vector<std::pair<ChunkHash, Place>> found;
    Chunker chunker(parameters);
    std::uint64_t offset = 0;
    const ChunkSink take = [this, &found, &offset](std::span<const std::uint8_t> chunk) {
        const auto length = static_cast<std::uint32_t>(chunk.size());
        found.push_back({chunkHash(chunk, parameters.naming), Place{0, offset, length}});
        offset += length;
    };
    const bool read = readFileInBlocks(
        path, [&](const unsigned char* data, std::size_t size) { chunker.add(data, size, take); });
    if (!read) {
        return false;
    }
    chunker.finish(take);
    std::lock_guard lock(mutex);
    const std::size_t file = fileNumber(path);
    for (auto& [hash, place] : found) {
        place.file = file;
        add(hash, place);
    }
    return true;
}

std::optional<ChunkPlace> ChunkSources::find(const ChunkHash& hash) const {
    std::lock_guard lock(mutex);
    const auto found = places.find(hash);
    if (found == places.end()) {
        return std::nullopt;
    }
    const Place& place = found->second;
    return ChunkPlace{files[place.file], place.offset, place.length};
}

void ChunkSources::replaceFile(const std::wstring& path, const ChunkIndex& index) {
    std::lock_guard lock(mutex);
    const std::size_t file = fileNumber(path);
    forgetFile(file);
    if (index.parameters != parameters) {
        return;
    }
    std::uint64_t offset = 0;
    for (const IndexedChunk& chunk : index.chunks) {
        add(chunk.hash, Place{file, offset, chunk.unpackedLength});
        offset += chunk.unpackedLength;
    }
}

void ChunkSources::moveFile(const std::wstring& from, const std::wstring& to) {
    std::lock_guard lock(mutex);
    for (std::wstring& file : files) {
        if (file == from) {
            file = to;
        }
    }
}

void ChunkSources::removeFile(const std::wstring& path) {
    std::lock_guard lock(mutex);
    for (std::size_t file = 0; file < files.size(); ++file) {
        if (files[file] == path) {
            forgetFile(file);
            // The number stays taken, so that the others keep theirs.
            files[file].clear();
        }
    }
}

std::size_t ChunkSources::size() const {
    std::lock_guard lock(mutex);
    return places.size();
}

std::vector<std::wstring> ChunkSources::fileNames() const {
    std::lock_guard lock(mutex);
    std::vector<std::wstring> names;
    std::copy_if(files.begin(), files.end(), std::back_inserter(names),
                 [](const std::wstring& name) { return !name.empty(); });
    return names;
}

std::size_t ChunkSources::fileNumber(const std::wstring& path) {
    for (std::size_t file = 0; file < files.size(); ++file) {
        if (files[file] == path) {
            return file;
        }
    }
    files.push_back(path);
    return files.size() - 1;
}

void ChunkSources::forgetFile(std::size_t file) {
    std::erase_if(places, [file](const auto& entry) { return entry.second.file == file; });
}

// The first place found for a chunk is kept: any holds the same bytes.
void ChunkSources::add(const ChunkHash& hash, const Place& place) {
    places.try_emplace(hash, place);
}
