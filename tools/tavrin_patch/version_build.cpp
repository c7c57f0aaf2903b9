#include "tools/tavrin_patch/version_build.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <exception>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "tools/tavrin_patch/gzip_copy.h"
#include "tools/tavrin_patch/publish_error.h"
#include "update/checksums.h"
#include "update/patch_list.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t LARGEST_32_BIT_SIZE = INT32_MAX;

std::optional<std::uint64_t> parseSize(const std::string& text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

// The lines of a text file split into fields; none when it cannot be read.
std::vector<std::vector<std::string>> readFieldLines(const fs::path& path) {
    std::vector<std::vector<std::string>> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(splitFields(line));
    }
    if (in.bad()) {
        return {};
    }
    return lines;
}

// How one file went into the new version.
struct FileResult {
    PublishedFile listed;
    enum class Kind { Compressed, Linked, Copied } kind = Kind::Compressed;
};

// Gives `target` the previous version's copy of `file` when the content is the same:
// a hard link where the file system allows one, otherwise a copy. The previous list's
// digest is trusted; a copy of another size than listed is not shared.
std::optional<FileResult> shareUnchanged(const SourceFile& file, const PublishedVersion& previous,
                                         const fs::path& target) {
    auto found = previous.files.find(file.path);
    if (found == previous.files.end() || found->second.size != file.size) {
        return std::nullopt;
    }
    const PublishedFile& listed = found->second;
    const fs::path copy = previous.folder / "files" / (file.path + ".gz");
    std::error_code error;
    if (fs::file_size(copy, error) != listed.compressedSize || error) {
        return std::nullopt;
    }
    const ContentDigest content = digestContent(file.source);
    if (content.size != listed.size || content.sha256 != listed.contentSha256) {
        return std::nullopt;
    }
    FileResult result{listed, FileResult::Kind::Linked};
    fs::create_hard_link(copy, target, error);
    if (error) {
        result.kind = FileResult::Kind::Copied;
        fs::copy_file(copy, target, fs::copy_options::overwrite_existing);
    }
    return result;
}

FileResult publishFile(const SourceFile& file, const PublishedVersion& previous,
                       const fs::path& target) {
    if (std::optional<FileResult> shared = shareUnchanged(file, previous, target)) {
        return *shared;
    }
    const GzipCopy copy = writeGzipCopy(file.source, target, COMPRESSION_LEVEL);
    return {{copy.size, copy.compressedSize, crc32Hex(copy.crc), copy.sha256, copy.contentSha256},
            FileResult::Kind::Compressed};
}

// Runs `work` for every index on `jobs` threads, the largest files first so that a big
// file does not start last. The first failure stops the rest and is thrown again.
void runInParallel(const std::vector<SourceFile>& files, unsigned jobs,
                   const std::function<void(std::size_t)>& work) {
    std::vector<std::size_t> order(files.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return files[a].size > files[b].size; });
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex failureMutex;
    std::exception_ptr failure;
    auto worker = [&] {
        for (std::size_t i = next++; i < order.size() && !stop; i = next++) {
            try {
                work(order[i]);
            } catch (...) {
                std::lock_guard lock(failureMutex);
                failure = failure ? failure : std::current_exception();
                stop = true;
            }
        }
    };
    // No more threads than files; when the system gives fewer, those do the work.
    const std::size_t wanted = std::min<std::size_t>(std::max(jobs, 1u), files.size());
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
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace

PublishedVersion readPublishedVersion(const fs::path& folder) {
    PublishedVersion version{folder, {}};
    std::map<std::string, PublishedFile> listed;
    for (const std::vector<std::string>& fields : readFieldLines(folder / "checksumms.txt")) {
        std::optional<std::uint64_t> size =
            fields.size() >= 5 ? parseSize(fields[1]) : std::nullopt;
        std::optional<std::uint64_t> compressed = size ? parseSize(fields[2]) : std::nullopt;
        if (compressed) {
            listed[fields[0]] = {*size, *compressed, fields[3], fields[4].substr(0, 64), {}};
        }
    }
    for (const std::vector<std::string>& fields : readFieldLines(folder / CONTENT_RECORD)) {
        auto found = fields.size() == 3 ? listed.find(fields[0]) : listed.end();
        if (found != listed.end() && parseSize(fields[1]) == found->second.size) {
            found->second.contentSha256 = fields[2];
            version.files.insert(*found);
        }
    }
    return version;
}

VersionBuild buildVersion(const std::vector<SourceFile>& files, const PublishedVersion& previous,
                          const fs::path& folder, unsigned jobs) {
    // Directories are made before the threads start, so no two threads make one.
    for (const SourceFile& file : files) {
        fs::create_directories((folder / "files" / file.path).parent_path());
    }
    std::vector<FileResult> results(files.size());
    runInParallel(files, jobs, [&](std::size_t i) {
        results[i] = publishFile(files[i], previous, folder / "files" / (files[i].path + ".gz"));
    });

    VersionBuild build;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const PublishedFile& listed = results[i].listed;
        const std::string& path = files[i].path;
        build.list += path + '\t' + std::to_string(listed.size) + '\t' +
                      std::to_string(listed.compressedSize) + '\t' + listed.crc + '\t' +
                      listed.sha256 + '\n';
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
