// Unpacking a verified download into a staging file while checking it against the
// file list: the size and CRC-32 the list gives for the unpacked game file.
#pragma once

#include <cstdint>
#include <string>

// What the list says the unpacked file must be.
struct UnpackedFile {
    std::int64_t size = 0;
    std::string crc;  // 8 upper-case hexadecimal digits
};

// How unpacking ended; only `Unpacked` left a target that matches the list.
enum class UnpackOutcome {
    Unpacked,
    SourceNotReadable,  // the compressed copy could not be opened or read (local)
    Broken,             // the compressed data is not a complete gzip stream (server)
    NotAsListed,        // too long, too short or another CRC-32 than listed (server)
    TargetNotWritable,  // the target could not be created or written (local)
};

// Unpacks the gzip file `compressed` into `target`, truncating it first. Input that is
// not in gzip form is copied unchanged. Unpacking stops as soon as the output passes
// the listed size. On any outcome but `Unpacked` the target holds a part at most.
UnpackOutcome gunzipFile(const std::wstring& compressed, const std::wstring& target,
                         const UnpackedFile& expected);
