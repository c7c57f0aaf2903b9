// The chunks this computer already has: every chunk of the old files a run replaces,
// cut with the parameters an index names, named by its hash and found by it. Only where each
// chunk lies is kept (its file, offset and length), never its bytes, so memory stays
// small for files of any size. Parallel downloads share one map. Each file keeps the
// list of its chunks and each name its files, so that forgetting, moving or replacing
// one file costs the work of that file's chunks, not of the whole game's, and a chunk
// stays found while any other file still holds it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "update/format/chunk_index.h"
#include "update/format/chunking.h"

// Where a chunk's bytes are: in `file`, from `offset` on.
struct ChunkPlace {
    std::wstring file;
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
};

class ChunkSources {
public:
    // Chunks cut with `parameters`, which must be usable (update/format/chunking.h).
    explicit ChunkSources(const ChunkingParameters& parameters = CHUNKING)
        : parameters(parameters) {}

    const ChunkingParameters& cutWith() const { return parameters; }

    // Cuts the file at `path` and adds its chunks. A file that cannot be read whole, or
    // whose cut `stop` ended, adds none; false then.
    bool addFile(const std::wstring& path, const std::atomic<bool>* stop = nullptr);
    // Where a chunk with `hash` is, if any file holds one.
    std::optional<ChunkPlace> find(const ChunkHash& hash) const;
    // The file at `path` now holds the chunks `index` lists: its old chunks are no
    // longer where they were, and its new ones are, when the index was cut with the
    // same parameters as these chunks.
    void replaceFile(const std::wstring& path, const ChunkIndex& index);
    // The chunks of the file at `from` are now in the file at `to`, its second name.
    void moveFile(const std::wstring& from, const std::wstring& to);
    // The file at `path` is gone, and its chunks with it.
    void removeFile(const std::wstring& path);
    // How many distinct chunks are known.
    std::size_t size() const;
    // The files that hold known chunks, by their current names.
    std::vector<std::wstring> fileNames() const;

private:
    struct Place {
        std::size_t file = 0;
        std::uint64_t offset = 0;
        std::uint32_t length = 0;
    };
    // A file by its current name, and the names of the chunks it holds, each once.
    struct HeldFile {
        std::wstring name;
        std::vector<ChunkHash> chunks;
    };
    std::size_t fileNumber(const std::wstring& path);
    void forgetFile(std::size_t file);
    void add(const ChunkHash& hash, const Place& place);

    const ChunkingParameters parameters;
    mutable std::mutex mutex;     // guards everything below
    std::vector<HeldFile> files;  // a number stays taken when its file goes
    std::unordered_map<std::wstring, std::size_t> numbers;  // of the files there, by name
    // The places of each chunk, one per file that holds it, the first found first.
    std::unordered_map<ChunkHash, std::vector<Place>, ChunkHashHasher> places;
};
