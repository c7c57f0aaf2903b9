// The publisher's record of the game directory as it last read it: each file's size,
// time stamps and identity beside the SHA-256 of its content. The next publish takes a
// file whose stamp is still the recorded one as unchanged without reading it, as
// version-control tools do, so publishing a version with one changed file reads one
// file. The record is only a shortcut: a file it does not vouch for is read, and a
// missing or unreadable record only makes the publish read every file.
//
// A file changed in the same tick of the clock as it was read could change again
// without its stamp changing; so the record leaves out every file whose times are not
// at least RACY_MARGIN_NS before the publish began, and those are read next time.
//
// The record lives in the patch folder under a name that starts with a dot, beside
// the publisher's work folders: the served configuration keeps such names private.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "tools/tavrin_patch/cli/tool_result.h"

constexpr const char* SOURCE_RECORD = ".source_record.txt";
constexpr std::int64_t RACY_MARGIN_NS = 2'000'000'000;

// What a file was when it was read, and what its content was.
struct SourceStamp {
    std::string path;  // listed path
    platform::FileStamp stamp;
    std::string contentSha256;
};

// The stamp of the file at `source` now; none when the system gives none.
std::optional<platform::FileStamp> stampOf(const std::filesystem::path& source);

// The file system's clock now, read from the time of a new file at `probe`, which is
// removed again; none when it cannot be made.
std::optional<std::int64_t> fileClockNow(const std::filesystem::path& probe);

class SourceRecord {
public:
    // The record at `file`; an empty one when it is missing or unreadable.
    static SourceRecord read(const std::filesystem::path& file);

    // The content digest the record holds for `path` when `now` is the recorded stamp.
    std::optional<std::string> vouchedDigest(const std::string& path,
                                             const platform::FileStamp& now) const;

private:
    std::map<std::string, SourceStamp> entries;
};

// Replaces the record at `file` with those of `stamps` whose times both lie before
// `settledBeforeNs` (the publish's start less the racy margin).
ToolStatus writeSourceRecord(const std::filesystem::path& file,
                             const std::vector<SourceStamp>& stamps, std::int64_t settledBeforeNs);
