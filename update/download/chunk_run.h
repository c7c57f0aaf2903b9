// What the chunk way of one run shares between its downloads: the chunk list rows that
// agree with the file list, the chunks the old files hold, and the chunk indexes of
// files rebuilt but not yet moved over their targets. A run on a tree without a chunk
// list has none, and every file comes whole. The old files are cut in the background
// while the downloads fetch their indexes; whoever needs the chunks waits for the cut.
// An index cut with other parameters than today's (an earlier publisher's) has the
// files cut again with its parameters, once, when it first needs them. A replaced
// file's previous content is removed as soon as no file still to be rebuilt reads
// from it: freeing a large file takes the system a while, better spent while the
// network is waited for than at the end of the run. Previous contents are kept only
// within the room the free-space plan leaves beside the whole-file way's need: one that
// does not fit goes with its file, and a file that would have read it comes whole, so
// the chunk way never asks for more room than the whole-file way.
#pragma once

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "update/download/chunk_sources.h"
#include "update/format/chunk_index.h"
#include "update/format/chunk_list.h"

struct ListEntry;

// What a chunk run may take beside the downloads.
struct ChunkRunBounds {
    // The bytes of previous contents that may be kept at once.
    std::int64_t previousBytes = INT64_MAX;
    // Once this is set, the old files are cut no further; none when nothing stops.
    const std::atomic<bool>* stop = nullptr;
};

// The listed paths of the game files an earlier version installed (the install record
// under `gameDir` names them) that `entries` no longer list and that are still there:
// a file moved or renamed by the new version still holds its chunks under the old name.
std::vector<std::string> formerGameFiles(const std::wstring& gameDir,
                                         const std::vector<ListEntry>& entries);

class ChunkRun {
public:
    // Keeps the rows of `chunkList` that equal the row of a marked file in `files`, and
    // starts cutting the old files under `gameDir` (those of `files` and the `former`
    // ones, by listed path), so that their chunks can be found.
    ChunkRun(const std::wstring& gameDir, const std::vector<ChunkListEntry>& chunkList,
             const std::vector<ListEntry*>& files, const std::vector<std::string>& former = {},
             const ChunkRunBounds& bounds = {});
    // Waits for the cut, and removes the previous contents it kept.
    ~ChunkRun();
    ChunkRun(const ChunkRun&) = delete;
    ChunkRun& operator=(const ChunkRun&) = delete;

    // The chunk list row of `entry`; none when its file comes whole.
    const ChunkListEntry* rowOf(const ListEntry& entry) const;
    // The chunks of the old files cut with `parameters`, which must be usable, once
    // they are all cut. Sets other than the publishers' (update/format/chunking.h) cost
    // a cut of every old file each: a run cuts for at most one of them, and none when
    // it is stopped.
    ChunkSources* sources(const ChunkingParameters& parameters);

    // `target` was rebuilt in staging from the chunks `index` lists.
    void rebuilt(const std::wstring& target, ChunkIndex index);
    // `target`, the file of `entry`, is about to be replaced: when the entry has a chunk
    // list row and the bounds leave room for it, its old content keeps a second name
    // while a file still to be rebuilt may read it.
    void keepPrevious(const ListEntry& entry, const std::wstring& target);
    // `target` was replaced by its new content: its old chunks are gone, and the new
    // ones, when it was rebuilt, are there.
    void replaced(const std::wstring& target);
    // The file of `entry` is rebuilt from local chunks of the files at `sources` (as
    // the sources name them, previous contents included) and of no others.
    void willRead(const ListEntry& entry, const std::set<std::wstring>& sources);
    // Obtaining the file of `entry` has ended, however it went: it reads no more chunks.
    void obtained(const ListEntry& entry);

private:
    void startCutting(std::vector<std::wstring> paths);
    void cutFiles();
    void waitForCut();
    // Every set of chunks: today's and those cut for earlier indexes.
    template <typename Action>
    void forEachSources(const Action& action);
    // Gives up the previous contents no file still to be rebuilt can read, for the
    // caller to remove once it let go of `mutex`, which it holds: freeing a large file
    // takes a while, and the downloads wait on this lock.
    std::vector<std::wstring> takeUnreadPrevious();
    bool stopped() const;

    std::map<std::string, ChunkListEntry> rows;  // by listed path
    ChunkSources chunkSources;
    std::vector<std::wstring> toCut;  // the old files, each taken once by a cutter
    std::mutex cutMutex;              // guards the two below
    std::size_t nextToCut = 0;
    std::size_t cuttersLeft = 0;
    std::condition_variable allCut;
    std::vector<std::thread> cutters;
    std::mutex otherMutex;  // guards the one below, and each set while it is cut
    std::vector<std::unique_ptr<ChunkSources>> otherSources;
    const ChunkRunBounds bounds;
    // A target's previous content under its second name, and its size.
    struct Previous {
        std::wstring path;
        std::int64_t bytes = 0;
    };
    std::mutex mutex;                                   // guards the five below
    std::map<std::wstring, ChunkIndex> rebuiltIndexes;  // by target
    std::vector<Previous> previousFiles;
    std::int64_t previousBytes = 0;  // theirs, and those about to be kept
    // The listed paths of the files with a row that have neither said what they read
    // nor ended: any of them may yet read any file.
    std::set<std::string> unsettled;
    // By listed path: the targets whose old or new content a file being rebuilt reads.
    std::map<std::string, std::set<std::wstring>> reading;
};
