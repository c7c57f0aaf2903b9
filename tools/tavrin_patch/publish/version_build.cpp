#include "tools/tavrin_patch/publish/version_build.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "tools/tavrin_patch/cli/tool_files.h"
#include "tools/tavrin_patch/publish/gzip_copy.h"
#include "update/download/range_plan.h"
#include "update/format/checksums.h"
#include "update/format/chunk_list.h"
#include "update/format/decimal_number.h"
#include "update/format/file_list.h"
#include "update/format/gzip_decoder.h"
#include "update/format/server_files.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t LARGEST_32_BIT_SIZE = INT32_MAX;
// The fields of a line of the content record: path, size, SHA-256 of the content.
constexpr std::size_t CONTENT_RECORD_FIELDS = 3;

// How one file went into the new version.
struct FileResult {
    PublishedFile listed;
    enum class Kind { Compressed, Linked, Copied } kind = Kind::Compressed;
    bool vouched = false;              // shared on the source record's word
    std::optional<SourceStamp> stamp;  // the file as read
    // For a file compressed anew while a previous version is there: its index, and the
    // size of the index's file.
    std::optional<ChunkIndex> index;
    std::uint64_t indexSize = 0;
};

// Gives `target` the previous version's file `from`: a hard link where the file
// system allows one, otherwise a copy.
ToolResult<FileResult::Kind> shareFile(const fs::path& from, const fs::path& target) {
    std::error_code error;
    fs::create_hard_link(from, target, error);
    if (!error) {
        return FileResult::Kind::Linked;
    }
    const ToolStatus copied =
        fileSystemStep([&] { fs::copy_file(from, target, fs::copy_options::overwrite_existing); });
    if (!copied) {
        return copied.error();
    }
    return FileResult::Kind::Copied;
}

// Where one file's copy and index go, and where the previous version has them.
struct FilePlaces {
    fs::path copy;
    fs::path index;
};

FilePlaces placesIn(const fs::path& folder, const std::string& path) {
    return {folder / copyName(path), folder / chunkIndexName(path)};
}

bool indexed(std::uint64_t compressedSize) {
    return compressedSize >= INDEXED_COPY_MIN;
}

// Gives the new version the previous version's copy of a file, and its index when the
// file gets one.
ToolResult<FileResult> shareCopy(const FilePlaces& from, const PublishedFile& listed,
                                 const FilePlaces& target) {
    const ToolResult<FileResult::Kind> copy = shareFile(from.copy, target.copy);
    const ToolResult<FileResult::Kind> index =
        copy && indexed(listed.compressedSize) ? shareFile(from.index, target.index) : copy;
    if (!index) {
        return index.error();
    }
    FileResult shared;
    shared.listed = listed;
    shared.kind = *copy;
    if (!indexed(listed.compressedSize)) {
        shared.listed.indexSize = 0;
        shared.listed.indexSha256.clear();
    }
    return shared;
}

// True when the previous version's copy of `listed` is there as listed, and its index
// too when the file gets one.
bool sharable(const FilePlaces& from, const PublishedFile& listed) {
    std::error_code error;
    const bool copyAsListed = fs::file_size(from.copy, error) == listed.compressedSize && !error;
    if (!indexed(listed.compressedSize)) {
        return copyAsListed;
    }
    const bool indexAsListed = fs::file_size(from.index, error) == listed.indexSize && !error;
    return copyAsListed && indexAsListed && !listed.indexSha256.empty();
}

// Whether `file` has the content the previous version listed for it: on the source
// record's word when its stamp is the recorded one, otherwise by reading it.
ToolResult<bool> sameContent(const SourceFile& file, const PublishedFile& listed,
                             const SourceRecord& record, FileResult& result) {
    if (result.stamp && record.vouchedDigest(file.path, result.stamp->stamp) ==
                            std::optional(listed.contentSha256)) {
        result.vouched = true;
        result.stamp->contentSha256 = listed.contentSha256;
        return true;
    }
    const ToolResult<ContentDigest> content = digestContent(file.source);
    if (!content) {
        return content.error();
    }
    if (result.stamp) {
        result.stamp->contentSha256 = content->sha256;
    }
    return content->size == listed.size && content->sha256 == listed.contentSha256;
}

// Shares the previous version's copy and index of `file` when the content is the same;
// nothing when it is not. The previous lists are trusted; a copy or an index of
// another size than listed is not shared.
ToolResult<std::optional<FileResult>> shareUnchanged(const SourceFile& file,
                                                     const PublishedVersion& previous,
                                                     const SourceRecord& record,
                                                     const FilePlaces& target, FileResult& result) {
    auto found = previous.files.find(file.path);
    const FilePlaces from = placesIn(previous.folder, file.path);
    if (found == previous.files.end() || found->second.size != file.size ||
        !sharable(from, found->second)) {
        return std::optional<FileResult>();
    }
    const ToolResult<bool> same = sameContent(file, found->second, record, result);
    if (!same || !*same) {
        return same ? ToolResult(std::optional<FileResult>()) : same.error();
    }
    ToolResult<FileResult> shared = shareCopy(from, found->second, target);
    if (!shared) {
        return shared.error();
    }
    shared->vouched = result.vouched;
    shared->stamp = result.stamp;
    return std::optional<FileResult>(*shared);
}

using ChunkHashSet = std::unordered_set<ChunkHash, ChunkHashHasher>;

// The chunks of the content of the compressed copy `copy`, cut as this publisher cuts;
// none when the copy cannot be read whole.
std::optional<ChunkHashSet> chunksOfCopy(const fs::path& copy) {
    ChunkHashSet hashes;
    Chunker chunker;
    const ChunkSink take = [&hashes](std::span<const std::uint8_t> chunk) {
        hashes.insert(chunkHash(chunk));
    };
    GzipDecoder decoder([&](const unsigned char* data, std::size_t size) {
        chunker.add(data, size, take);
        return true;
    });
    const ToolStatus read = forEachBlock(copy, [&decoder](char* data, std::size_t size) {
        decoder.add(data, size);
        return ToolStatus(Done{});
    });
    if (!read || decoder.finish() != GzipEnd::Complete) {
        return std::nullopt;
    }
    chunker.finish(take);
    return hashes;
}

// The chunk hashes a launcher finds in the previous version's file at `path`, cut as
// the new index is: from the previous index, or, when that was cut with other sizes,
// from its copy cut again; none when it has no index that matches its rows (a
// launcher then takes the whole copy).
std::optional<ChunkHashSet> previousChunks(const PublishedVersion& previous,
                                           const std::string& path) {
    auto found = previous.files.find(path);
    if (found == previous.files.end() || found->second.indexSha256.empty()) {
        return std::nullopt;
    }
    const ToolResult<std::string> bytes =
        readToolFile(placesIn(previous.folder, path).index, MAX_CHUNK_INDEX_SIZE);
    if (!bytes || sha256Hex(*bytes) != found->second.indexSha256) {
        return std::nullopt;
    }
    const ChunkIndexReading reading = readChunkIndex(*bytes);
    if (!reading.index) {
        return std::nullopt;
    }
    if (reading.index->parameters != CHUNKING) {
        return chunksOfCopy(placesIn(previous.folder, path).copy);
    }
    ChunkHashSet hashes;
    for (const IndexedChunk& chunk : reading.index->chunks) {
        hashes.insert(chunk.hash);
    }
    return hashes;
}

// The chunks a launcher finds on a player's computer with the previous version: those
// of the old files it cuts, which are the ones the new version compresses anew or no
// longer lists; none when not one of them has an index.
std::optional<ChunkHashSet> oldChunks(const std::vector<SourceFile>& files,
                                      const std::vector<FileResult>& results,
                                      const PublishedVersion& previous) {
    std::map<std::string, FileResult::Kind> kinds;
    for (std::size_t i = 0; i < files.size(); ++i) {
        kinds[files[i].path] = results[i].kind;
    }
    std::optional<ChunkHashSet> known;
    for (const auto& [path, listed] : previous.files) {
        const auto found = kinds.find(path);
        if (found != kinds.end() && found->second != FileResult::Kind::Compressed) {
            continue;
        }
        if (std::optional<ChunkHashSet> chunks = previousChunks(previous, path)) {
            if (!known) {
                known.emplace();
            }
            known->merge(*chunks);
        }
    }
    return known;
}

// What a player with the previous version downloads of the new file: the segments of
// the chunks `known` lacks (each once) and the index.
DownloadEstimate estimateDownload(const std::string& path, const FileResult& result,
                                  const std::optional<ChunkHashSet>& known) {
    const ChunkIndex& index = *result.index;
    DownloadEstimate estimate{path, index.copySize, index.copySize, false};
    // A file without an index comes whole.
    if (!known || result.indexSize == 0 ||
        !rangesWorthwhile(static_cast<std::int64_t>(index.copySize))) {
        return estimate;
    }
    estimate.bytes = result.indexSize;
    estimate.fromChunks = true;
    ChunkHashSet fetched;
    for (const IndexedChunk& chunk : index.chunks) {
        if (!known->contains(chunk.hash) && fetched.insert(chunk.hash).second) {
            estimate.bytes += chunk.compressedLength;
        }
    }
    return estimate;
}

// Compresses `file` anew and writes its index.
ToolResult<FileResult> compressFile(const SourceFile& file, const PublishedVersion& previous,
                                    const FilePlaces& target, FileResult result) {
    const ToolResult<GzipCopy> copy = writeGzipCopy(file.source, target.copy, COMPRESSION_LEVEL);
    if (!copy) {
        return copy.error();
    }
    const bool withIndex = indexed(copy->compressedSize);
    const std::string index = withIndex ? chunkIndexBytes(copy->index) : std::string();
    const ToolStatus written = withIndex ? writeToolFile(target.index, index) : Done{};
    if (!written) {
        return written.error();
    }
    result.listed = {copy->size,
                     copy->compressedSize,
                     crc32Hex(copy->crc),
                     copy->sha256,
                     copy->contentSha256,
                     index.size(),
                     withIndex ? sha256Hex(index) : std::string()};
    if (result.stamp) {
        result.stamp->contentSha256 = copy->contentSha256;
    }
    if (!previous.folder.empty()) {
        result.index = copy->index;
        result.indexSize = index.size();
    }
    return result;
}

ToolResult<FileResult> publishFile(const SourceFile& file, const PublishedVersion& previous,
                                   const SourceRecord& record, const fs::path& folder) {
    FileResult result;
    // Taken before the file is read: a change while it is read shows next time.
    if (const std::optional<platform::FileStamp> stamp = stampOf(file.source)) {
        result.stamp = SourceStamp{file.path, *stamp, {}};
    }
    const FilePlaces target = placesIn(folder, file.path);
    ToolResult<std::optional<FileResult>> shared =
        shareUnchanged(file, previous, record, target, result);
    if (!shared) {
        return shared.error();
    }
    if (*shared) {
        return **shared;
    }
    return compressFile(file, previous, target, std::move(result));
}

// Runs `worker` on `wanted` threads, this one among them; when the system gives fewer,
// those do the work.
void runWorkers(const std::function<void()>& worker, std::size_t wanted) {
    std::vector<std::thread> threads;
    try {
        while (threads.size() + 1 < wanted) {
            threads.emplace_back(worker);
        }
    } catch (const std::system_error&) {
    }
    worker();
    for (std::thread& thread : threads) {
        thread.join();
    }
}

// Runs `work` for every index on `jobs` threads, the largest files first so that a big
// file does not start last. The first failure stops the rest and is given back.
ToolStatus runInParallel(const std::vector<SourceFile>& files, unsigned jobs,
                         const std::function<ToolStatus(std::size_t)>& work) {
    std::vector<std::size_t> order(files.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return files[a].size > files[b].size; });
    std::atomic<std::size_t> next{0};
    std::mutex failureMutex;
    ToolStatus outcome = Done{};
    std::atomic<bool> stop{false};
    auto worker = [&] {
        for (std::size_t i = next++; i < order.size() && !stop; i = next++) {
            ToolStatus done = work(order[i]);
            std::lock_guard lock(failureMutex);
            if (!done && outcome) {
                outcome = std::move(done);
                stop = true;
            }
        }
    };
    runWorkers(worker, std::min<std::size_t>(std::max(jobs, 1u), files.size()));
    return outcome;
}

// What the build knows of a file besides its list lines: its stamp and whether the
// record vouched for it.
void noteFile(const FileResult& result, VersionBuild& build) {
    if (result.stamp) {
        build.stamps.push_back(*result.stamp);
    }
    build.vouchedFiles += result.vouched;
}

// The texts and counts of a version whose files went in as `results` say.
VersionBuild summarise(const std::vector<SourceFile>& files, const std::vector<FileResult>& results,
                       const PublishedVersion& previous) {
    VersionBuild build;
    const std::optional<ChunkHashSet> known = oldChunks(files, results, previous);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (results[i].index) {
            build.changedFiles.push_back(estimateDownload(files[i].path, results[i], known));
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const PublishedFile& listed = results[i].listed;
        const std::string& path = files[i].path;
        const ListedFile row{path, static_cast<std::int64_t>(listed.size),
                             static_cast<std::int64_t>(listed.compressedSize), listed.crc,
                             listed.sha256};
        build.list += listLine(row);
        if (!listed.indexSha256.empty()) {
            build.chunkList += chunkListLine({row, listed.indexSize, listed.indexSha256});
        }
        noteFile(results[i], build);
        build.contentRecord +=
            path + '\t' + std::to_string(listed.size) + '\t' + listed.contentSha256 + '\n';
        const bool linked = results[i].kind == FileResult::Kind::Linked;
        build.sharedFiles += results[i].kind != FileResult::Kind::Compressed;
        build.compressedFiles += results[i].kind == FileResult::Kind::Compressed;
        build.bytesWritten += linked ? 0 : listed.compressedSize;
        if (std::max(listed.size, listed.compressedSize) > LARGEST_32_BIT_SIZE) {
            build.oversizeFiles.push_back(path);
        }
    }
    return build;
}

bool sameRow(const PublishedFile& listed, const ListedFile& row) {
    return static_cast<std::int64_t>(listed.size) == row.size &&
           static_cast<std::int64_t>(listed.compressedSize) == row.compressedSize &&
           listed.crc == row.crc && listed.sha256 == row.sha256;
}

// The lines of a text file of the version folder; none when it cannot be read.
std::vector<std::string> linesOf(const fs::path& path) {
    const ToolResult<std::string> text = readToolFile(path);
    return text ? listLines(*text) : std::vector<std::string>();
}

}  // namespace

PublishedVersion readPublishedVersion(const fs::path& folder) {
    PublishedVersion version{folder, {}};
    std::map<std::string, PublishedFile> listed;
    for (const std::string& line : linesOf(folder / FILE_LIST_NAME)) {
        if (std::optional<ListedFile> file = parseListLine(line)) {
            listed[file->path] = {static_cast<std::uint64_t>(file->size),
                                  static_cast<std::uint64_t>(file->compressedSize),
                                  file->crc,
                                  file->sha256,
                                  {},
                                  0,
                                  {}};
        }
    }
    for (const std::string& line : linesOf(folder / CONTENT_RECORD)) {
        const std::vector<std::string> fields = splitFields(line);
        auto found = fields.size() == CONTENT_RECORD_FIELDS ? listed.find(fields[0]) : listed.end();
        if (found != listed.end() && parseExactSize(fields[1]) == found->second.size) {
            found->second.contentSha256 = fields[2];
            version.files.insert(*found);
        }
    }
    // An index counts only where its row is the list's row of the same copy.
    for (const std::string& line : linesOf(folder / CHUNK_LIST_NAME)) {
        const std::optional<ChunkListEntry> entry = parseChunkListLine(line);
        auto found = entry ? version.files.find(entry->file.path) : version.files.end();
        if (found != version.files.end() && sameRow(found->second, entry->file)) {
            found->second.indexSize = entry->indexSize;
            found->second.indexSha256 = entry->indexSha256;
        }
    }
    return version;
}

ToolResult<VersionBuild> buildVersion(const std::vector<SourceFile>& files,
                                      const PublishedVersion& previous, const SourceRecord& record,
                                      const fs::path& folder, unsigned jobs) {
    // Directories are made before the threads start, so no two threads make one.
    const ToolStatus made = fileSystemStep([&] {
        for (const SourceFile& file : files) {
            fs::create_directories((folder / COPIES_FOLDER / file.path).parent_path());
            fs::create_directories((folder / CHUNK_INDEXES_FOLDER / file.path).parent_path());
        }
    });
    if (!made) {
        return made.error();
    }
    std::vector<FileResult> results(files.size());
    const ToolStatus built = runInParallel(files, jobs, [&](std::size_t i) -> ToolStatus {
        ToolResult<FileResult> result = publishFile(files[i], previous, record, folder);
        if (!result) {
            return result.error();
        }
        results[i] = *result;
        return Done{};
    });
    if (!built) {
        return built.error();
    }
    return summarise(files, results, previous);
}
