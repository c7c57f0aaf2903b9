// Building the folder of one game version: the compressed copy of every game file,
// made on several threads, and the texts that list them. A file whose content is the
// same as in the previous version shares that version's copy instead of being
// compressed again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tools/tavrin_patch/tool_result.h"

// The zlib level of new copies: the highest, so players download the least; stretches
// that are compressed already are stored instead (gzip_copy.h), which keeps
// publishing fast.
constexpr int COMPRESSION_LEVEL = 9;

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
};

struct PublishedVersion {
    std::filesystem::path folder;
    std::map<std::string, PublishedFile> files;  // by listed path
};

// The files of the version folder `folder` that can be shared: those in both its file
// list and its content record. None when either is missing or unreadable.
PublishedVersion readPublishedVersion(const std::filesystem::path& folder);

struct VersionBuild {
    std::string list;           // the file list (update/file_list.h)
    std::string contentRecord;  // CONTENT_RECORD
    std::size_t compressedFiles = 0;
    std::size_t sharedFiles = 0;
    std::uint64_t bytesWritten = 0;          // of copies made, not of hard links
    std::vector<std::string> oversizeFiles;  // a size beyond 2 GiB - 1 byte
};

// Writes the copies under `folder`/files with `jobs` threads; `files` sorted by path.
ToolResult<VersionBuild> buildVersion(const std::vector<SourceFile>& files,
                                      const PublishedVersion& previous,
                                      const std::filesystem::path& folder, unsigned jobs);
