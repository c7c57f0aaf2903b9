#include "tools/tavrin_patch/version_build.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "tools/tavrin_patch/gzip_copy.h"
#include "tools/tavrin_patch/tool_files.h"
#include "update/checksums.h"
#include "update/decimal_number.h"
#include "update/file_list.h"
#include "update/server_files.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t LARGEST_32_BIT_SIZE = INT32_MAX;
// The fields of a line of the content record: path, size, SHA-256 of the content.
constexpr std::size_t CONTENT_RECORD_FIELDS = 3;

// How one file went into the new version.
struct FileResult {
    PublishedFile listed;
    enum class Kind { Compressed, Linked, Copied } kind = Kind::Compressed;
};

// Gives `target` the previous version's copy of `file`: a hard link where the file
// system allows one, otherwise a copy.
ToolResult<FileResult> shareCopy(const fs::path& copy, const PublishedFile& listed,
                                 const fs::path& target) {
    FileResult result{listed, FileResult::Kind::Linked};
    std::error_code error;
    fs::create_hard_link(copy, target, error);
    if (!error) {
        return result;
    }
    result.kind = FileResult::Kind::Copied;
    const ToolStatus copied =
        fileSystemStep([&] { fs::copy_file(copy, target, fs::copy_options::overwrite_existing); });
    if (!copied) {
        return copied.error();
    }
    return result;
}

// Shares the previous version's copy of `file` when the content is the same; nothing
// when it is not. The previous list's digest is trusted; a copy of another size than
// listed is not shared.
ToolResult<std::optional<FileResult>> shareUnchanged(const SourceFile& file,
                                                     const PublishedVersion& previous,
                                                     const fs::path& target) {
    auto found = previous.files.find(file.path);
    if (found == previous.files.end() || found->second.size != file.size) {
        return std::optional<FileResult>();
    }
    const PublishedFile& listed = found->second;
    const fs::path copy = previous.folder / copyName(file.path);
    std::error_code error;
    if (fs::file_size(copy, error) != listed.compressedSize || error) {
        return std::optional<FileResult>();
    }
    const ToolResult<ContentDigest> content = digestContent(file.source);
    if (!content) {
        return content.error();
    }
    if (content->size != listed.size || content->sha256 != listed.contentSha256) {
        return std::optional<FileResult>();
    }
    ToolResult<FileResult> shared = shareCopy(copy, listed, target);
    if (!shared) {
        return shared.error();
    }
    return std::optional<FileResult>(*shared);
}

ToolResult<FileResult> publishFile(const SourceFile& file, const PublishedVersion& previous,
                                   const fs::path& target) {
    ToolResult<std::optional<FileResult>> shared = shareUnchanged(file, previous, target);
    if (!shared) {
        return shared.error();
    }
    if (*shared) {
        return **shared;
    }
    const ToolResult<GzipCopy> copy = writeGzipCopy(file.source, target, COMPRESSION_LEVEL);
    if (!copy) {
        return copy.error();
    }
    return FileResult{
        {copy->size, copy->compressedSize, crc32Hex(copy->crc), copy->sha256, copy->contentSha256},
        FileResult::Kind::Compressed};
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

// The texts and counts of a version whose files went in as `results` say.
VersionBuild summarise(const std::vector<SourceFile>& files,
                       const std::vector<FileResult>& results) {
    VersionBuild build;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const PublishedFile& listed = results[i].listed;
        const std::string& path = files[i].path;
        build.list +=
            listLine({path, static_cast<std::int64_t>(listed.size),
                      static_cast<std::int64_t>(listed.compressedSize), listed.crc, listed.sha256});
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
    return version;
}

ToolResult<VersionBuild> buildVersion(const std::vector<SourceFile>& files,
                                      const PublishedVersion& previous, const fs::path& folder,
                                      unsigned jobs) {
    // Directories are made before the threads start, so no two threads make one.
    const ToolStatus made = fileSystemStep([&] {
        for (const SourceFile& file : files) {
            fs::create_directories((folder / COPIES_FOLDER / file.path).parent_path());
        }
    });
    if (!made) {
        return made.error();
    }
    std::vector<FileResult> results(files.size());
    const ToolStatus built = runInParallel(files, jobs, [&](std::size_t i) -> ToolStatus {
        const fs::path target = folder / copyName(files[i].path);
        ToolResult<FileResult> result = publishFile(files[i], previous, target);
        if (!result) {
            return result.error();
        }
        results[i] = *result;
        return Done{};
    });
    if (!built) {
        return built.error();
    }
    return summarise(files, results);
}
