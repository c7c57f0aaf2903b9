// The file list of one game version (checksumms.txt): one line per game file, lines
// ending in LF (a CR before it is dropped with the digest's excess), five fields
// separated by tabs:
//
//   path  size  compressed size  CRC-32  SHA-256 of the compressed copy
//
// The path is relative to the game directory, `\` or `/` between names; the sizes are
// decimal; the CRC-32 (of the unpacked file) is 8 hexadecimal digits, the digest 64
// lower-case ones. Publish writes exactly this; a launcher reads it leniently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The largest file list a launcher takes (a game of 100,000 files needs about a third
// of it); a longer one fails like a failed fetch.
constexpr std::size_t LIST_MAX_BYTES = 32 * 1024 * 1024;

// One line of the list.
struct ListedFile {
    std::string path;
    std::int64_t size = 0;
    std::int64_t compressedSize = 0;
    std::string crc;     // upper case once read
    std::string sha256;  // at most 64 characters once read

    bool operator==(const ListedFile&) const = default;
};

// The fields of one line: maximal runs of characters without a tab, so several tabs
// in a row and tabs at either end separate like one.
std::vector<std::string> splitFields(const std::string& line);

// The lines of a list text, split at each LF; a last line without one counts too.
std::vector<std::string> listLines(const std::string& text);

// A line as written, read the way a launcher reads it: nothing without five fields;
// fields after the fifth are ignored; sizes are read like strtoll (0 when not a
// number); the CRC-32 is put in upper case; the digest keeps its first 64
// characters, which also drops a CR at the line end.
std::optional<ListedFile> parseListLine(const std::string& line);

// The same, and nothing when the path could name a file outside the game directory
// or one of the launcher's own files, or when a size is negative or the two sizes
// add up past the 64-bit range: the lines a launcher acts on.
std::optional<ListedFile> parseUsableListLine(const std::string& line);

// The line publish writes for `file`, with its LF.
std::string listLine(const ListedFile& file);
