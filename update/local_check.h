// The local file check: which listed files are missing or differ from the list, by
// existence, size and CRC-32.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "update/download/list_entry.h"
#include "update/status/update_status.h"

// The check reads every file in blocks of this size into one reused buffer.
constexpr std::size_t CHECK_BLOCK_SIZE = 65536;

// The reason given for a file that exists but cannot be opened for reading.
constexpr const wchar_t* FAILED_TO_OPEN_FOR_CHECKING = L"failed to open for checking";

// Checks every entry against the file in `gameDir`, marks those to update (or that
// could not be checked, with the reason) and publishes its progress through the
// status counters.
LocalCheckResult checkLocalFiles(const std::wstring& gameDir, UpdateStatus& status,
                                 std::vector<ListEntry>& entries);
