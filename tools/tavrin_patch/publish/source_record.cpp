/*
 * Keeps a text file that ties each listed path to the stamp and digest it had when read. A publish
 * loads it with SourceRecord::read before building, vouchedDigest answers from it, and
 * writeSourceRecord replaces it once the new version is in place. The time from fileClockNow,
 * taken before the build, is what the publish derives the cut-off for new entries from. parseLine
 * and line are each other's reverse and must agree on the fields and their order.
 */
#include "tools/tavrin_patch/publish/source_record.h"

#include <fstream>

#include "platform/system.h"
#include "tools/tavrin_patch/cli/tool_files.h"
#include "update/format/decimal_number.h"
#include "update/format/file_list.h"
#include "update/format/hex_digest.h"

namespace fs = std::filesystem;

namespace {

// Marks the layout of the lines after it. A file with any other first line is read as an empty
// record, so a change to the fields needs a new mark.
constexpr const char* FIRST_LINE = "tavrin-source-record 1";
constexpr std::size_t FIELD_COUNT = 7;

// A value above INT64_MAX is refused because the signed result could not hold it.
std::optional<std::int64_t> signedField(const std::string& text) {
    const std::optional<std::uint64_t> value = parseExactSize(text);
    if (!value || *value > static_cast<std::uint64_t>(INT64_MAX)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*value);
}

std::optional<SourceStamp> parseLine(const std::string& line) {
    const std::vector<std::string> fields = splitFields(line);
    // The count is tested first, so that fields[6] exists. A SHA-256 has 32 bytes, hence 64 hex
    // digits.
    if (fields.size() != FIELD_COUNT || !isLowerHex(fields[6], 64)) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> size = parseExactSize(fields[1]);
    const std::optional<std::int64_t> modified = signedField(fields[2]);
    const std::optional<std::int64_t> changed = signedField(fields[3]);
    const std::optional<std::uint64_t> device = parseExactSize(fields[4]);
    const std::optional<std::uint64_t> fileId = parseExactSize(fields[5]);
    if (!size || !modified || !changed || !device || !fileId) {
        return std::nullopt;
    }
    // The inner braces fill FileStamp by position, so their order must follow its declaration.
    return SourceStamp{fields[0], {*size, *modified, *changed, *device, *fileId}, fields[6]};
}

// Tabs separate the fields; a path cannot shift them, since the publish refuses names with a tab
// or line break.
std::string line(const SourceStamp& entry) {
    const platform::FileStamp& s = entry.stamp;
    return entry.path + '\t' + std::to_string(s.size) + '\t' + std::to_string(s.modifiedNs) + '\t' +
           std::to_string(s.changedNs) + '\t' + std::to_string(s.device) + '\t' +
           std::to_string(s.fileId) + '\t' + entry.contentSha256 + '\n';
}

}  // namespace

std::optional<platform::FileStamp> stampOf(const fs::path& source) {
    return platform::fileStamp(platform::fromNativePath(source.string()));
}

std::optional<std::int64_t> fileClockNow(const fs::path& probe) {
    { std::ofstream created(probe, std::ios::binary | std::ios::trunc); }
    // The block above has already closed the stream, so the new file is complete when its time is
    // read.
    const std::optional<platform::FileStamp> stamp = stampOf(probe);
    std::error_code error;
    fs::remove(probe, error);
    return stamp ? std::optional(stamp->modifiedNs) : std::nullopt;
}

SourceRecord SourceRecord::read(const fs::path& file) {
    SourceRecord record;
    std::error_code error;
    if (!fs::exists(file, error)) {
        return record;
    }
    const ToolResult<std::string> text = readToolFile(file);
    const std::vector<std::string> lines = text ? listLines(*text) : std::vector<std::string>();
    if (lines.empty() || lines[0] != FIRST_LINE) {
        return record;
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (std::optional<SourceStamp> entry = parseLine(lines[i])) {
            // If a path is listed twice, the later line wins.
            record.entries[entry->path] = std::move(*entry);
        }
    }
    return record;
}

std::optional<std::string> SourceRecord::vouchedDigest(const std::string& path,
                                                       const platform::FileStamp& now) const {
    const auto found = entries.find(path);
    if (found == entries.end() || !(found->second.stamp == now)) {
        return std::nullopt;
    }
    return found->second.contentSha256;
}

ToolStatus writeSourceRecord(const fs::path& file, const std::vector<SourceStamp>& stamps,
                             std::int64_t settledBeforeNs) {
    std::string text = std::string(FIRST_LINE) + '\n';
    for (const SourceStamp& entry : stamps) {
        // Both comparisons are strict: with a start at 10 s and a margin of 2 s the cut-off is 8
        // s, and a file changed at exactly 8 s is left out.
        if (entry.stamp.modifiedNs < settledBeforeNs && entry.stamp.changedNs < settledBeforeNs) {
            text += line(entry);
        }
    }
    // The text goes to a file beside the record and is then renamed over it, so a failed write
    // leaves the earlier record whole.
    const fs::path written = fs::path(file) += ".new";
    const ToolStatus saved = writeToolFile(written, text);
    if (!saved) {
        return saved;
    }
    return fileSystemStep([&] { fs::rename(written, file); });
}
