/*
 * Lets only the worker of the shown file change the progress, checking and writing under one mutex
 * so that a worker just replaced cannot overwrite the newer file's numbers.
 */
#include "update/download/shown_file.h"

#include "foundation/paths.h"
#include "update/download/list_entry.h"

void ShownFile::start(const void* worker, std::size_t index, const ListEntry& entry) {
    std::lock_guard lock(mutex);
    // An equal index passes, so starting the same entry again resets its progress.
    if (shown != nullptr && index < shownIndex) {
        return;
    }
    shown = worker;
    shownIndex = index;
    status.fileBytesDone.store(0);
    status.fileBytesTotal.store(entry.compressedSize);
    status.currentFile.set(toWide(entry.path));
}

void ShownFile::planned(const void* worker, std::int64_t bytes) {
    std::lock_guard lock(mutex);
    if (shown == worker) {
        status.fileBytesTotal.store(bytes);
    }
}

void ShownFile::report(const void* worker, std::int64_t fileBytes) {
    std::lock_guard lock(mutex);
    if (shown == worker) {
        status.fileBytesDone.store(fileBytes);
    }
}
