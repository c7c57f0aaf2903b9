// Building the folder of one game version: the compressed copy and the chunk index of
// every game file, made on several threads, and the texts that list them. A file
// whose content is the same as in the previous version shares that version's copy and
// index instead of being compressed again; for a changed file, what a player on the
// previous version will download of it is worked out from the two indexes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tools/tavrin_patch/cli/tool_result.h"
#include "tools/tavrin_patch/publish/source_record.h"
#include "update/format/chunk_index.h"

// The zlib level of new copies: the highest, so players download the least; stretches
// that are compressed already are stored instead (gzip_copy.h), which keeps
// publishing fast.
constexpr int COMPRESSION_LEVEL = 9;

// A file whose compressed copy is smaller than this gets no chunk index and no line in
// the chunk list: its whole copy costs a player less than an index and the ranges.
constexpr std::uint64_t INDEXED_COPY_MIN = 64 * 1024;

// The publisher's own record beside the file list: the SHA-256 of every file's
// content, by which the next publish finds the unchanged files.
constexpr const char* CONTENT_RECORD = "content_digests.txt";

struct SourceFile {
    std::string path;  // relative, `/` separators
    std::filesystem::path source;
    std::uint64_t size = 0;
};

// One file of an earlier version as its list and content record give it.
struct PublishedFile {
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    std::string crc;
    std::string sha256;  // of the compressed copy
    std::string contentSha256;
    // The chunk list's row of the file, when it has one that matches the list's row.
    std::uint64_t indexSize = 0;
    std::string indexSha256;  // empty when there is no index
};

struct PublishedVersion {
    std::filesystem::path folder;
    std::map<std::string, PublishedFile> files;  // by listed path
};

// The files of the version folder `folder` that can be shared: those in both its file
// list and its content record. None when either is missing or unreadable.
PublishedVersion readPublishedVersion(const std::filesystem::path& folder);

// What a player who has the previous version downloads of a file's new version: the
// segments of the chunks that none of the old files a launcher cuts holds (those the
// new version changes or no longer lists, whatever their paths), and the index; the
// whole copy for a copy too small for ranges, or when no such old file had an index.
struct DownloadEstimate {
    std::string path;
    std::uint64_t bytes = 0;
    std::uint64_t copyBytes = 0;  // the whole new copy
    bool fromChunks = false;      // false: the whole copy
};

struct VersionBuild {
    std::string list;                            // the file list (update/format/file_list.h)
    std::string chunkList;                       // the chunk list (update/format/chunk_list.h)
    std::string contentRecord;                   // CONTENT_RECORD
    std::vector<SourceStamp> stamps;             // of the files read, for the source record
    std::vector<DownloadEstimate> changedFiles;  // sorted by path
    std::size_t compressedFiles = 0;
    std::size_t sharedFiles = 0;
    std::size_t vouchedFiles = 0;            // shared without being read, on the record's word
    std::uint64_t bytesWritten = 0;          // of copies made, not of hard links
    std::vector<std::string> oversizeFiles;  // a size beyond 2 GiB - 1 byte
};

// Writes the copies under `folder`/files and the indexes under `folder`/chunks with
// `jobs` threads; `files` sorted by path. A file that `record` vouches for is not read
// when its content is that of the previous version.
ToolResult<VersionBuild> buildVersion(const std::vector<SourceFile>& files,
                                      const PublishedVersion& previous, const SourceRecord& record,
                                      const std::filesystem::path& folder, unsigned jobs);
