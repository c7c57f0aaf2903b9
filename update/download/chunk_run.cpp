#include "update/download/chunk_run.h"

#include <algorithm>
#include <string_view>

#include "foundation/listed_path.h"
#include "foundation/paths.h"
#include "platform/disk.h"
#include "platform/system.h"
#include "update/download/list_entry.h"
#include "update/format/launcher_files.h"
#include "update/game_dir/install_record.h"

namespace {

// The old files are cut by this many threads at most: cutting is bound by the CPU, and
// the downloads mostly wait on the network meanwhile.
constexpr std::size_t MAX_CUTTERS = 2;

bool agrees(const ListedFile& row, const ListEntry& entry) {
    return row.path == entry.path && row.size == entry.size &&
           row.compressedSize == entry.compressedSize && row.crc == entry.crc &&
           row.sha256 == entry.sha256;
}

// The target a file of the run belongs to: the name itself, or the name without the
// suffix of a previous content.
std::wstring targetOf(const std::wstring& name) {
    const std::wstring_view suffix = PREVIOUS_STAGING_SUFFIX;
    return name.ends_with(suffix) ? name.substr(0, name.size() - suffix.size()) : name;
}

void removeFiles(const std::vector<std::wstring>& paths) {
    for (const std::wstring& path : paths) {
        platform::removeFile(path);
    }
}

}  // namespace

std::vector<std::string> formerGameFiles(const std::wstring& gameDir,
                                         const std::vector<ListEntry>& entries) {
    std::set<std::string> listed;
    for (const ListEntry& entry : entries) {
        listed.insert(entry.path);
    }
    std::vector<std::string> former;
    for (const std::string& path : readInstallRecord(gameDir)) {
        if (!listed.contains(path) && isSafeRelativePath(path) &&
            platform::fileSize(gameDir + L"/" + toWide(path)) > 0) {
            listed.insert(path);
            former.push_back(path);
        }
    }
    return former;
}

ChunkRun::ChunkRun(const std::wstring& gameDir, const std::vector<ChunkListEntry>& chunkList,
                   const std::vector<ListEntry*>& files, const std::vector<std::string>& former,
                   const ChunkRunBounds& bounds)
    : bounds(bounds) {
    std::map<std::string, const ChunkListEntry*> listed;
    for (const ChunkListEntry& row : chunkList) {
        listed.try_emplace(row.file.path, &row);
    }
    for (const ListEntry* entry : files) {
        const auto found = listed.find(entry->path);
        if (found != listed.end() && agrees(found->second->file, *entry)) {
            rows.try_emplace(entry->path, *found->second);
        }
    }
    if (rows.empty()) {
        return;
    }
    for (const auto& [path, row] : rows) {
        unsettled.insert(path);
    }
    // Every file the run replaces may hold chunks of another: data moves between packs,
    // and whole files move to new names.
    std::vector<std::wstring> paths;
    for (const ListEntry* entry : files) {
        paths.push_back(gameDir + L"/" + toWide(entry->path));
    }
    for (const std::string& path : former) {
        paths.push_back(gameDir + L"/" + toWide(path));
    }
    startCutting(std::move(paths));
}

ChunkRun::~ChunkRun() {
    for (std::thread& cutter : cutters) {
        cutter.join();
    }
    for (const Previous& previous : previousFiles) {
        platform::removeFile(previous.path);
    }
}

ChunkSources* ChunkRun::sources(const ChunkingParameters& parameters) {
    waitForCut();
    if (parameters == chunkSources.cutWith()) {
        return &chunkSources;
    }
    std::lock_guard lock(otherMutex);
    for (const std::unique_ptr<ChunkSources>& other : otherSources) {
        if (other->cutWith() == parameters) {
            return other.get();
        }
    }
    const bool published = parameters == FIRST_CHUNKING || parameters == SECOND_CHUNKING;
    const bool unknownCut =
        std::any_of(otherSources.begin(), otherSources.end(), [](const auto& other) {
            return other->cutWith() != FIRST_CHUNKING && other->cutWith() != SECOND_CHUNKING;
        });
    if (stopped() || (!published && unknownCut)) {
        return nullptr;
    }
    // The files as they are now: an old file under its second name, a replaced one
    // with its new content, which holds chunks as real as any.
    auto& other = otherSources.emplace_back(std::make_unique<ChunkSources>(parameters));
    for (const std::wstring& path : chunkSources.fileNames()) {
        if (stopped()) {
            break;
        }
        other->addFile(path, bounds.stop);
    }
    return other.get();
}

template <typename Action>
void ChunkRun::forEachSources(const Action& action) {
    action(chunkSources);
    std::lock_guard lock(otherMutex);
    for (const std::unique_ptr<ChunkSources>& other : otherSources) {
        action(*other);
    }
}

void ChunkRun::startCutting(std::vector<std::wstring> paths) {
    toCut = std::move(paths);
    const std::size_t count =
        std::min({MAX_CUTTERS, toCut.size(),
                  std::size_t{std::max(1U, std::thread::hardware_concurrency())}});
    cuttersLeft = count;
    for (std::size_t i = 0; i < count; ++i) {
        cutters.emplace_back([this] { cutFiles(); });
    }
}

// Takes old files one at a time until none is left; the last cutter to end says so.
void ChunkRun::cutFiles() {
    std::unique_lock lock(cutMutex);
    while (nextToCut < toCut.size() && !stopped()) {
        const std::wstring& path = toCut[nextToCut++];
        lock.unlock();
        // A file that cannot be read simply offers no chunks.
        chunkSources.addFile(path, bounds.stop);
        lock.lock();
    }
    if (--cuttersLeft == 0) {
        allCut.notify_all();
    }
}

void ChunkRun::waitForCut() {
    std::unique_lock lock(cutMutex);
    allCut.wait(lock, [this] { return cuttersLeft == 0; });
}

bool ChunkRun::stopped() const {
    return bounds.stop != nullptr && bounds.stop->load();
}

const ChunkListEntry* ChunkRun::rowOf(const ListEntry& entry) const {
    const auto found = rows.find(entry.path);
    return found == rows.end() ? nullptr : &found->second;
}

void ChunkRun::rebuilt(const std::wstring& target, ChunkIndex index) {
    std::lock_guard lock(mutex);
    rebuiltIndexes.insert_or_assign(target, std::move(index));
}

void ChunkRun::keepPrevious(const ListEntry& entry, const std::wstring& target) {
    // No file is renamed or moved in the map while it may still be being cut.
    waitForCut();
    if (rowOf(entry) == nullptr) {
        return;
    }
    const std::wstring previous = target + PREVIOUS_STAGING_SUFFIX;
    const std::int64_t bytes = std::max<std::int64_t>(platform::fileSize(target), 0);
    {
        // The room is taken before the link, so that files replaced at once share it.
        std::lock_guard lock(mutex);
        if (bytes > bounds.previousBytes - previousBytes) {
            return;
        }
        previousBytes += bytes;
    }
    platform::removeFile(previous);
    // Without a second name the old chunks simply go with the old file.
    const bool linked = platform::linkFile(target, previous);
    if (linked) {
        forEachSources([&](ChunkSources& sources) { sources.moveFile(target, previous); });
    }
    std::vector<std::wstring> unread;
    {
        std::lock_guard lock(mutex);
        if (linked) {
            previousFiles.push_back({previous, bytes});
        } else {
            previousBytes -= bytes;
        }
        unread = takeUnreadPrevious();
    }
    removeFiles(unread);
}

void ChunkRun::willRead(const ListEntry& entry, const std::set<std::wstring>& sources) {
    std::set<std::wstring> targets;
    for (const std::wstring& source : sources) {
        targets.insert(targetOf(source));
    }
    std::vector<std::wstring> unread;
    {
        std::lock_guard lock(mutex);
        reading[entry.path] = std::move(targets);
        unsettled.erase(entry.path);
        unread = takeUnreadPrevious();
    }
    removeFiles(unread);
}

void ChunkRun::obtained(const ListEntry& entry) {
    std::vector<std::wstring> unread;
    {
        std::lock_guard lock(mutex);
        reading.erase(entry.path);
        unsettled.erase(entry.path);
        unread = takeUnreadPrevious();
    }
    removeFiles(unread);
}

std::vector<std::wstring> ChunkRun::takeUnreadPrevious() {
    std::vector<std::wstring> unread;
    if (!unsettled.empty()) {
        return unread;
    }
    // The targets still read, gathered once: a run may keep thousands of previous contents.
    std::set<std::wstring> read;
    for (const auto& [path, targets] : reading) {
        read.insert(targets.begin(), targets.end());
    }
    std::erase_if(previousFiles, [&](const Previous& previous) {
        if (read.contains(targetOf(previous.path))) {
            return false;
        }
        forEachSources([&](ChunkSources& sources) { sources.removeFile(previous.path); });
        unread.push_back(previous.path);
        previousBytes -= previous.bytes;
        return true;
    });
    return unread;
}

void ChunkRun::replaced(const std::wstring& target) {
    waitForCut();
    ChunkIndex index;
    {
        std::lock_guard lock(mutex);
        if (auto found = rebuiltIndexes.find(target); found != rebuiltIndexes.end()) {
            index = std::move(found->second);
            rebuiltIndexes.erase(found);
        }
    }
    forEachSources([&](ChunkSources& sources) { sources.replaceFile(target, index); });
}
