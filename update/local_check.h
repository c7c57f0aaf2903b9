// The local file check: which listed files are missing or differ from the list, by
// existence, size and CRC-32. `Updater::checkLocalFiles` runs it and publishes its
// progress through the status counters.
#pragma once

#include <cstddef>
#include <cstdint>

// What the check found: files it could not read, files to update, and the bytes their
// downloads take.
struct LocalCheckResult {
    std::int32_t notCheckable = 0;
    std::int32_t toUpdate = 0;
    std::int64_t bytesToDownload = 0;
};

// The check reads every file in blocks of this size into one reused buffer.
constexpr std::size_t CHECK_BLOCK_SIZE = 65536;

// The reason given for a file that exists but cannot be opened for reading.
constexpr const wchar_t* FAILED_TO_OPEN_FOR_CHECKING = L"failed to open for checking";
