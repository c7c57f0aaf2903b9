#include "update/download/chunk_sources.h"

#include <algorithm>

#include <cstdio>
#include <functional>

#include "platform/system.h"

namespace {

// A chunk is found in at most this many files: a run of zeros or another common chunk
// can sit in thousands, and forgetting one of them then walks only this many places.
constexpr std::size_t MAX_PLACES_PER_CHUNK = 8;
constexpr std::size_t CUT_BLOCK_SIZE = 256 * 1024;

// Reads the file at `path` in blocks into `take` until its end, or until `stop` is set
// (a stop is seen within a block, whatever the file's size); true when it was read whole.
bool cutFile(const std::wstring& path, const std::atomic<bool>* stop,
             const std::function<void(const unsigned char*, std::size_t)>& take) {
    std::FILE* file = platform::openFile(path, "rb");
    if (file == nullptr) {
        return false;
    }
    std::vector<unsigned char> block(CUT_BLOCK_SIZE);
    bool stopped = false;
    std::size_t count = 0;
    while (!(stopped = stop != nullptr && stop->load()) &&
           (count = std::fread(block.data(), 1, block.size(), file)) > 0) {
        take(block.data(), count);
    }
    const bool complete = !stopped && !std::ferror(file);
    std::fclose(file);
    return complete;
}

}  // namespace

bool ChunkSources::addFile(const std::wstring& path, const std::atomic<bool>* stop) {
    // The file is cut without the lock held; its chunks join the map together.
    std::vector<std::pair<ChunkHash, Place>> found;
    Chunker chunker(parameters);
    std::uint64_t offset = 0;
    const ChunkSink take = [this, &found, &offset](std::span<const std::uint8_t> chunk) {
        const auto length = static_cast<std::uint32_t>(chunk.size());
        found.push_back({chunkHash(chunk, parameters.naming), Place{0, offset, length}});
        offset += length;
    };
    if (!cutFile(path, stop, [&](const unsigned char* data, std::size_t size) {
            chunker.add(data, size, take);
        })) {
        return false;
    }
    chunker.finish(take);
    std::lock_guard lock(mutex);
    const std::size_t file = fileNumber(path);
    forgetFile(file);
    for (auto& [hash, place] : found) {
        place.file = file;
        add(hash, place);
    }
    return true;
}

std::optional<ChunkPlace> ChunkSources::find(const ChunkHash& hash) const {
    std::lock_guard lock(mutex);
    const auto found = places.find(hash);
    if (found == places.end() || found->second.empty()) {
        return std::nullopt;
    }
    const Place& place = found->second.front();
    return ChunkPlace{files[place.file].name, place.offset, place.length};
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
    const auto found = numbers.find(from);
    if (found == numbers.end() || from == to) {
        return;
    }
    const std::size_t file = found->second;
    numbers.erase(found);
    // A file already known by the new name is gone: the moved one took its place.
    if (const auto replaced = numbers.find(to); replaced != numbers.end()) {
        forgetFile(replaced->second);
        files[replaced->second].name.clear();
    }
    numbers.insert_or_assign(to, file);
    files[file].name = to;
}

void ChunkSources::removeFile(const std::wstring& path) {
    std::lock_guard lock(mutex);
    const auto found = numbers.find(path);
    if (found == numbers.end()) {
        return;
    }
    forgetFile(found->second);
    // The number stays taken, so that the others keep theirs.
    files[found->second].name.clear();
    numbers.erase(found);
}

std::size_t ChunkSources::size() const {
    std::lock_guard lock(mutex);
    return places.size();
}

std::vector<std::wstring> ChunkSources::fileNames() const {
    std::lock_guard lock(mutex);
    std::vector<std::wstring> names;
    for (const HeldFile& file : files) {
        if (!file.name.empty()) {
            names.push_back(file.name);
        }
    }
    return names;
}

std::size_t ChunkSources::fileNumber(const std::wstring& path) {
    const auto [found, added] = numbers.try_emplace(path, files.size());
    if (added) {
        files.push_back({path, {}});
    }
    return found->second;
}

// Takes the file's places off its chunks; a chunk no other file holds is forgotten.
void ChunkSources::forgetFile(std::size_t file) {
    for (const ChunkHash& hash : files[file].chunks) {
        const auto found = places.find(hash);
        if (found == places.end()) {
            continue;
        }
        std::erase_if(found->second, [file](const Place& place) { return place.file == file; });
        if (found->second.empty()) {
            places.erase(found);
        }
    }
    files[file].chunks.clear();
}

// A file's first place for a chunk is kept: any holds the same bytes.
void ChunkSources::add(const ChunkHash& hash, const Place& place) {
    std::vector<Place>& held = places[hash];
    const bool known = std::any_of(held.begin(), held.end(),
                                   [&](const Place& other) { return other.file == place.file; });
    if (known || held.size() >= MAX_PLACES_PER_CHUNK) {
        return;
    }
    held.push_back(place);
    files[place.file].chunks.push_back(hash);
}
