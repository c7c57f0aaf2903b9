/*
 * Splits list text into lines and fields, turns fields into ListedFile records and writes them
 * back as rows. parseListLine only demands enough fields; parseUsableListLine builds on it and
 * adds the checks on sizes and path.
 */
#include "update/format/file_list.h"

#include "foundation/listed_path.h"
#include "foundation/text_lines.h"
#include "update/format/decimal_number.h"
#include "update/format/hex_digest.h"
#include "update/format/launcher_files.h"

namespace {

constexpr std::size_t FIELD_COUNT = 5;

// Sizes a file can have, and whose sum every count of them can hold.
bool sizesAreSafe(const ListedFile& file) {
    // Both signs are tested first: with a negative compressedSize the subtraction itself could
    // overflow.
    return file.size >= 0 && file.compressedSize >= 0 &&
           file.size <= INT64_MAX - file.compressedSize;
}

}  // namespace

std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    // Starting each field at a non-tab means no field is ever empty: "a\t\tb" gives "a" and "b",
    // so a blank column lowers the field count.
    std::size_t start = line.find_first_not_of('\t');
    while (start != std::string::npos) {
        const std::size_t end = line.find('\t', start);
        fields.push_back(line.substr(start, end - start));
        // After the last field `end` is npos, and searching from there gives npos again, which
        // ends the loop.
        start = line.find_first_not_of('\t', end);
    }
    return fields;
}

std::vector<std::string> listLines(const std::string& text) {
    const std::vector<std::string_view> lines = splitLines(text);
    // Copies the views into strings, so the lines do not depend on `text` staying alive.
    return {lines.begin(), lines.end()};
}

std::optional<ListedFile> parseListLine(const std::string& line) {
    std::vector<std::string> fields = splitFields(line);
    if (fields.size() < FIELD_COUNT) {
        return std::nullopt;
    }
    ListedFile file;
    file.path = std::move(fields[0]);
    file.size = parseSizeOrZero(fields[1]);
    file.compressedSize = parseSizeOrZero(fields[2]);
    file.crc = upperCaseCrc(std::move(fields[3]));
    file.sha256 = fields[4].substr(0, SHA256_HEX_DIGITS);
    return file;
}

std::optional<ListedFile> parseUsableListLine(const std::string& line) {
    std::optional<ListedFile> file = parseListLine(line);
    if (!file || !sizesAreSafe(*file) || !isSafeRelativePath(file->path) ||
        isLauncherOwnFile(file->path)) {
        return std::nullopt;
    }
    return file;
}

// chunkListLine removes the last character to append its fields, so the LF must stay single and
// last.
std::string listLine(const ListedFile& file) {
    return file.path + '\t' + std::to_string(file.size) + '\t' +
           std::to_string(file.compressedSize) + '\t' + file.crc + '\t' + file.sha256 + '\n';
}
