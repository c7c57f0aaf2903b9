// One entry of the file list as a run takes it: the listed file and the run's verdict
// on it, which the local check and the downloads write and the problem report reads;
// and what the local check found over all entries.
#pragma once

#include <cstdint>
#include <string>

#include "update/format/file_list.h"

struct ListEntry : ListedFile {
    bool needsUpdate = false;
    bool failed = false;
    std::wstring errorText;
};

// What the local check found: files it could not read, files to update, and the bytes their
// downloads take.
struct LocalCheckResult {
    std::int32_t notCheckable = 0;
    std::int32_t toUpdate = 0;
    std::int64_t bytesToDownload = 0;
};
