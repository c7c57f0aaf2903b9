/*
 * Tracks which local files can supply chunks while a run replaces those same files. The
 * constructor picks the usable chunk list rows and registers the old files. For each file,
 * keepPrevious has to come before the replacement and replaced after it, with rebuilt earlier
 * still if the file was assembled from chunks. The mutex covers the pending indexes and the kept
 * names, while the rows stay unchanged after construction.
 */
#include "update/chunk_run.h"

#include "foundation/paths.h"
#include "platform/disk.h"
#include "platform/system.h"
#include "update/launcher_files.h"
#include "update/updater.h"

namespace {

bool agrees(const ListedFile& row, const PatchEntry& entry) {
    return row.path == entry.path && row.size == entry.size &&
           row.compressedSize == entry.compressedSize && row.crc == entry.crc &&
           row.sha256 == entry.sha256;
}

}  // namespace

ChunkRun::ChunkRun(const std::wstring& gameDir, const std::vector<ChunkListEntry>& chunkList,
                   const std::vector<PatchEntry*>& files) {
    std::map<std::string, const ChunkListEntry*> listed;
    for (const ChunkListEntry& row : chunkList) {
        // If the list repeats a path, its first row counts. The pointers lead into chunkList and
        // are used only within this constructor.
        listed.try_emplace(row.file.path, &row);
    }
    for (const PatchEntry* entry : files) {
        const auto found = listed.find(entry->path);
        if (found != listed.end() && agrees(found->second->file, *entry)) {
            // Copies the row, so that rowOf does not depend on the caller's list staying alive.
            rows.try_emplace(entry->path, *found->second);
        }
    }
    // Without a usable row no file is rebuilt from chunks, so the old files need not be
    // registered.
    if (rows.empty()) {
        return;
    }
    // Every file the run replaces may hold chunks of another: data moves between packs.
    for (const PatchEntry* entry : files) {
        chunkSources.addFile(gameDir + L"/" + toWide(entry->path));
    }
}

ChunkRun::~ChunkRun() {
    for (const std::wstring& previous : previousFiles) {
        platform::removeFile(previous);
    }
}

const ChunkListEntry* ChunkRun::rowOf(const PatchEntry& entry) const {
    const auto found = rows.find(entry.path);
    return found == rows.end() ? nullptr : &found->second;
}

void ChunkRun::rebuilt(const std::wstring& target, ChunkIndex index) {
    std::lock_guard lock(mutex);
    rebuiltIndexes.insert_or_assign(target, std::move(index));
}

void ChunkRun::keepPrevious(const PatchEntry& entry, const std::wstring& target) {
    if (rowOf(entry) == nullptr) {
        return;
    }
    const std::wstring previous = target + PREVIOUS_STAGING_SUFFIX;
    // Clears a leftover, so that the link can take this name.
    platform::removeFile(previous);
    // Without a second name the old chunks simply go with the old file.
    if (!platform::linkFile(target, previous)) {
        return;
    }
    // Comes after the link exists, so the sources are never pointed at a name that was not made.
    chunkSources.moveFile(target, previous);
    std::lock_guard lock(mutex);
    previousFiles.push_back(previous);
}

void ChunkRun::replaced(const std::wstring& target) {
    ChunkIndex index;
    {
        // The lock ends with this block and is not held while the sources are updated.
        std::lock_guard lock(mutex);
        if (auto found = rebuiltIndexes.find(target); found != rebuiltIndexes.end()) {
            index = std::move(found->second);
            rebuiltIndexes.erase(found);
        }
    }
    // For a file that came whole the index is still empty here.
    chunkSources.replaceFile(target, index);
}
