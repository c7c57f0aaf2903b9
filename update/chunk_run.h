// What the chunk way of one run shares between its downloads: the chunk list rows that
// agree with the file list, the chunks the old files hold, and the chunk indexes of
// files rebuilt but not yet moved over their targets. A run on a tree without a chunk
// list has none, and every file comes whole.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "update/chunk_index.h"
#include "update/chunk_list.h"
#include "update/chunk_sources.h"

struct PatchEntry;

class ChunkRun {
public:
    // Keeps the rows of `chunkList` that equal the row of a marked file in `files`, and
    // cuts the old files of those under `gameDir`, so that their chunks can be found.
    ChunkRun(const std::wstring& gameDir, const std::vector<ChunkListEntry>& chunkList,
             const std::vector<PatchEntry*>& files);
    // Removes the previous contents it kept.
    ~ChunkRun();
    ChunkRun(const ChunkRun&) = delete;
    ChunkRun& operator=(const ChunkRun&) = delete;

    // The chunk list row of `entry`; none when its file comes whole.
    const ChunkListEntry* rowOf(const PatchEntry& entry) const;
    ChunkSources& sources() { return chunkSources; }

    // `target` was rebuilt in staging from the chunks `index` lists.
    void rebuilt(const std::wstring& target, ChunkIndex index);
    // `target`, the file of `entry`, is about to be replaced: when the entry has a chunk
    // list row, its old content keeps a second name until the run's downloads end, so
    // later files can still take chunks from it (the free-space plan counts it).
    void keepPrevious(const PatchEntry& entry, const std::wstring& target);
    // `target` was replaced by its new content: its old chunks are gone, and the new
    // ones, when it was rebuilt, are there.
    void replaced(const std::wstring& target);

private:
    std::map<std::string, ChunkListEntry> rows;  // by listed path
    ChunkSources chunkSources;
    std::mutex mutex;                                   // guards the two below
    std::map<std::wstring, ChunkIndex> rebuiltIndexes;  // by target
    std::vector<std::wstring> previousFiles;
};
