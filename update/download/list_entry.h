// One entry of the file list as a run takes it: the listed file and the run's verdict
// on it, which the local check and the downloads write and the problem report reads.
#pragma once

#include <string>

#include "update/format/file_list.h"

struct ListEntry : ListedFile {
    bool needsUpdate = false;
    bool failed = false;
    std::wstring errorText;
};
