#include "update/patch_list.h"

#include <optional>

#include "foundation/listed_path.h"
#include "update/checksums.h"
#include "update/installed_version.h"
#include "update/launcher_files.h"
#include "update/updater.h"

namespace {

constexpr std::size_t FIELD_COUNT = 5;

// Upper case as the C locale has it: only the letters a to z change.
std::string toUpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// The record of one line. A line without all five fields is not a file of the list,
// and a path that could name a file outside the game directory, or one of the
// launcher's own files, is never used.
std::optional<PatchEntry> parseLine(const std::string& line) {
    std::vector<std::string> fields = splitFields(line);
    if (fields.size() < FIELD_COUNT || !isSafeRelativePath(fields[0]) ||
        isLauncherOwnFile(fields[0])) {
        return std::nullopt;
    }
    PatchEntry entry;
    entry.path = std::move(fields[0]);
    entry.size = parseSizeOrZero(fields[1]);
    entry.compressedSize = parseSizeOrZero(fields[2]);
    entry.crc = toUpperAscii(std::move(fields[3]));
    // Keeping only the digest's length also drops a carriage return at the line end.
    entry.sha256 = fields[4].substr(0, SHA256_HEX_DIGITS);
    return entry;
}

}  // namespace

std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = line.find_first_not_of('\t');
    while (start != std::string::npos) {
        const std::size_t end = line.find('\t', start);
        fields.push_back(line.substr(start, end - start));
        start = line.find_first_not_of('\t', end);
    }
    return fields;
}

std::vector<PatchEntry> Updater::parsePatchList(const std::string& text) {
    status.bytesDone.store(0);
    status.bytesTotal.store(0);
    std::vector<PatchEntry> entries;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::optional<PatchEntry> entry = parseLine(text.substr(start, end - start));
        start = end + 1;
        if (entry) {
            // The best-case amount of data the local check will read.
            status.bytesTotal.fetch_add(entry->size);
            entries.push_back(std::move(*entry));
        }
    }
    return entries;
}
