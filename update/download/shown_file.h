// The file the window shows during a download phase: the one most recently started,
// the latest in list order. Each worker reports the bytes of its own file, and only
// the shown file's reach the status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "update/status/update_status.h"

struct ListEntry;

class ShownFile {
public:
    explicit ShownFile(UpdateStatus& status) : status(status) {}

    // `worker` starts the entry at `index` among the files of the phase.
    void start(const void* worker, std::size_t index, const ListEntry& entry);
    void report(const void* worker, std::int64_t fileBytes);
    // `worker` fetches `bytes` for its file rather than the whole compressed copy.
    void planned(const void* worker, std::int64_t bytes);

private:
    UpdateStatus& status;
    std::mutex mutex;
    const void* shown = nullptr;
    std::size_t shownIndex = 0;
};
