#include "update/download.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "foundation/http_transfer.h"
#include "foundation/paths.h"
#include "platform/disk.h"
#include "platform/system.h"
#include "update/checksums.h"
#include "update/free_space.h"
#include "update/launcher_files.h"
#include "update/server_files.h"
#include "update/staging.h"
#include "update/unpack.h"
#include "update/updater.h"

namespace {

// Each download is unpacked as it arrives; its compressed copy is kept only so that a
// killed run can continue it. The copy is held in memory up to this size (or for
// BODY_HOLD_MS) before it is written: most files complete within that and never reach
// the disk compressed, while a large or slow one is on the disk in time to be
// continued. Many connections share a budget, so memory use stays bounded.
constexpr std::int64_t HELD_DOWNLOAD_BYTES = 4 * 1024 * 1024;
constexpr std::int64_t HELD_DOWNLOADS_BUDGET = 32 * 1024 * 1024;

// How updating one file ended.
enum class FileOutcome {
    Updated,
    DownloadFailed,
    CopyNotWritable,
    CopyNotReadable,
    DigestMismatch,
    NotAsListed,
    BrokenArchive,
    NotUnpacked,
};

struct FailureRow {
    FileOutcome outcome;
    const wchar_t* errorText;
    bool local;  // caused on this computer rather than by the server or the network
};

constexpr FailureRow FAILURES[] = {
    {FileOutcome::DownloadFailed, L"downloading unsuccessful", false},
    {FileOutcome::CopyNotWritable, L"downloading unsuccessful", true},
    {FileOutcome::CopyNotReadable, L"failed to open for verification", true},
    {FileOutcome::DigestMismatch, L"verification failed", false},
    {FileOutcome::NotAsListed, L"verification failed", false},
    {FileOutcome::BrokenArchive, L"failed to decompress", false},
    {FileOutcome::NotUnpacked, L"failed to decompress", true},
};

FileOutcome unpackOutcome(UnpackOutcome outcome) {
    switch (outcome) {
        case UnpackOutcome::Unpacked:
            return FileOutcome::Updated;
        case UnpackOutcome::SourceNotReadable:
            return FileOutcome::CopyNotReadable;
        case UnpackOutcome::Broken:
            return FileOutcome::BrokenArchive;
        case UnpackOutcome::NotAsListed:
            return FileOutcome::NotAsListed;
        case UnpackOutcome::TargetNotWritable:
            break;
    }
    return FileOutcome::NotUnpacked;
}

FileOutcome transferOutcome(const TransferResult& result) {
    if (result.succeeded()) {
        return FileOutcome::Updated;
    }
    return result.isLocal() ? FileOutcome::CopyNotWritable : FileOutcome::DownloadFailed;
}

void recordFailure(PatchEntry& entry, FileOutcome outcome, DownloadResult& result) {
    for (const FailureRow& row : FAILURES) {
        if (row.outcome == outcome) {
            entry.failed = true;
            entry.errorText = row.errorText;
            ++result.problems;
            result.localProblems += row.local ? 1 : 0;
        }
    }
}

// The file the window shows is the one most recently started, the latest in list
// order; each worker reports the bytes of its own file, and only the shown file's
// reach the status.
class ShownFile {
public:
    explicit ShownFile(UpdateStatus& status) : status(status) {}

    // `index` is the file's place among the files of the phase.
    void start(const void* worker, std::size_t index, const PatchEntry& entry) {
        std::lock_guard lock(mutex);
        if (shown != nullptr && index < shownIndex) {
            return;
        }
        shown = worker;
        shownIndex = index;
        status.fileBytesDone.store(0);
        status.fileBytesTotal.store(entry.compressedSize);
        status.currentFile.set(toWide(entry.path));
    }
    void report(const void* worker, std::int64_t fileBytes) {
        std::lock_guard lock(mutex);
        if (shown == worker) {
            status.fileBytesDone.store(fileBytes);
        }
    }

private:
    UpdateStatus& status;
    std::mutex mutex;
    const void* shown = nullptr;
    std::size_t shownIndex = 0;
};

// One worker's download of one file into its staging file, unpacked into the staged
// target as it arrives: the bytes it holds, their digest, and what they added to the
// phase's byte count (taken back if they go).
class FileFetch {
public:
    FileFetch(UpdateStatus& status, ShownFile& shown, const PatchEntry& entry,
              const StagedFile& staged, std::int64_t heldBytes)
        : status(status), shown(shown), entry(entry), staged(staged), heldBytes(heldBytes) {
        unpacker.emplace(staged.unpacked(), UnpackedFile{entry.size, entry.crc});
    }

    // How the shown file tells this fetch from the others.
    const void* worker() const { return this; }
    // True when the last transfer ended for a reason of the network or the server,
    // which the next run may continue.
    bool cutShort() const { return lastTransfer == TransferOutcome::Failed; }

    // Continues a killed run's download if that is possible, else fetches it whole;
    // then compares the digest with the list's (which must be lower case), and only
    // for a download that has it, the unpacked file with the list.
    FileOutcome fetch(const std::string& address, HttpConnection& connection, bool resumable) {
        if (resumable) {
            const std::optional<FileOutcome> resumed = resume(address, connection);
            if (resumed) {
                return *resumed;
            }
            discard();
        }
        const FileOutcome fetched = transferOutcome(transfer(address, connection, 0));
        return fetched == FileOutcome::Updated ? verdict() : fetched;
    }

private:
    // The outcome of continuing the partial download, or none when it is to be
    // fetched whole: the partial cannot be read, the server does not continue it, or
    // the whole does not have the listed digest.
    std::optional<FileOutcome> resume(const std::string& address, HttpConnection& connection) {
        const std::int64_t offset = platform::fileSize(staged.download());
        if (offset <= 0 || offset > entry.compressedSize) {
            return std::nullopt;
        }
        const bool readWhole = readFileInBlocks(
            staged.download(),
            [this](const unsigned char* data, std::size_t size) { absorb(data, size); });
        if (!readWhole) {
            return std::nullopt;
        }
        counted(offset);
        if (offset < entry.compressedSize) {
            const TransferResult result = transfer(address, connection, offset);
            if (result.outcome == TransferOutcome::RangeIgnored) {
                return std::nullopt;
            }
            if (!result.succeeded()) {
                return transferOutcome(result);
            }
        }
        const FileOutcome outcome = verdict();
        if (outcome == FileOutcome::DigestMismatch) {
            return std::nullopt;
        }
        return outcome;
    }

    TransferResult transfer(const std::string& address, HttpConnection& connection,
                            std::int64_t offset) {
        std::atomic<std::int64_t> received{0};
        const FileDownload download{&received,
                                    &status.bytesDone,
                                    entry.compressedSize - offset,
                                    [this](const char* data, std::size_t size) {
                                        absorb(data, size);
                                        fileBytes += static_cast<std::int64_t>(size);
                                        shown.report(this, fileBytes);
                                    },
                                    &connection,
                                    offset,
                                    heldBytes};
        const TransferResult result =
            HttpTransfer::downloadToFile(address, staged.download(), download);
        phaseBytes += received.load();
        lastTransfer = result.outcome;
        return result;
    }

    // Bytes of the download, in order: hashed and unpacked.
    void absorb(const void* data, std::size_t size) {
        digest->add(data, size);
        unpacker->add(data, size);
    }

    FileOutcome verdict() {
        const std::string hex = digest->hexDigest();
        if (hex.size() != SHA256_HEX_DIGITS) {
            return FileOutcome::CopyNotReadable;
        }
        if (entry.sha256 != hex) {
            return FileOutcome::DigestMismatch;
        }
        return unpackOutcome(unpacker->finish());
    }

    void counted(std::int64_t bytes) {
        status.bytesDone.fetch_add(bytes);
        phaseBytes += bytes;
        fileBytes += bytes;
        shown.report(this, fileBytes);
    }

    // Forgets the partial download: its bytes, its digest, what was unpacked from it
    // and its place in the counts.
    void discard() {
        status.bytesDone.fetch_sub(phaseBytes);
        phaseBytes = 0;
        fileBytes = 0;
        shown.report(this, 0);
        digest.emplace();
        unpacker.emplace(staged.unpacked(), UnpackedFile{entry.size, entry.crc});
        platform::removeFile(staged.download());
    }

    UpdateStatus& status;
    ShownFile& shown;
    const PatchEntry& entry;
    const StagedFile& staged;
    const std::int64_t heldBytes;
    std::optional<Sha256> digest{std::in_place};
    std::optional<GzipUnpacker> unpacker;
    std::int64_t phaseBytes = 0;
    std::int64_t fileBytes = 0;
    TransferOutcome lastTransfer = TransferOutcome::Completed;
};

// A list may name one file twice, under names the file system takes for one, or name
// a file where another entry needs a folder. Such an entry waits until every entry
// before it is done: it then meets the files and folders it would with one connection,
// and no two downloads share staging files.
class OverlapOrder {
public:
    explicit OverlapOrder(const std::vector<PatchEntry*>& files)
        : waits(files.size(), false), done(files.size(), false) {
        std::set<std::wstring> paths;
        std::set<std::wstring> folders;
        for (std::size_t index = 0; index < files.size(); ++index) {
            const std::wstring path = comparablePath(files[index]->path);
            bool overlaps = paths.count(path) != 0 || folders.count(path) != 0;
            for (std::size_t end = path.find(L'/'); end != std::wstring::npos;
                 end = path.find(L'/', end + 1)) {
                const std::wstring folder = path.substr(0, end);
                overlaps = overlaps || paths.count(folder) != 0;
                folders.insert(folder);
            }
            waits[index] = overlaps;
            paths.insert(path);
        }
    }

    void waitForTurn(std::size_t index) {
        if (!waits[index]) {
            return;
        }
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return doneBefore >= index; });
    }
    void finished(std::size_t index) {
        {
            std::lock_guard lock(mutex);
            done[index] = true;
            while (doneBefore < done.size() && done[doneBefore]) {
                ++doneBefore;
            }
        }
        changed.notify_all();
    }

private:
    std::vector<bool> waits;  // set for the entries that overlap one before them
    std::vector<bool> done;
    std::size_t doneBefore = 0;  // every entry before this one is done
    std::mutex mutex;
    std::condition_variable changed;
};

// The files of one download phase, taken in list order by as many workers as run.
class DownloadPhase {
public:
    DownloadPhase(UpdateStatus& status, StagingJournal& journal, std::string patchBase,
                  std::vector<PatchEntry*> files)
        : status(status),
          journal(journal),
          patchBase(std::move(patchBase)),
          files(std::move(files)),
          outcomes(this->files.size(), FileOutcome::Updated),
          order(this->files),
          shown(status) {}

    // Runs `workers` workers, the first on this thread, and waits for all of them.
    // Fewer run when the system cannot start a thread.
    const std::vector<FileOutcome>& run(ConnectionPool& connections, std::int32_t workers) {
        heldBytes = std::min(HELD_DOWNLOAD_BYTES, HELD_DOWNLOADS_BUDGET / workers);
        std::vector<std::thread> threads;
        for (std::int32_t index = 1; index < workers; ++index) {
            try {
                threads.emplace_back([this, &connections, index] { work(connections.at(index)); });
            } catch (const std::system_error&) {
                break;
            }
        }
        work(connections.at(0));
        for (std::thread& thread : threads) {
            thread.join();
        }
        return outcomes;
    }

private:
    void work(HttpConnection& connection) {
        for (std::size_t index = next++; index < files.size(); index = next++) {
            order.waitForTurn(index);
            outcomes[index] = updateFile(index, connection);
            order.finished(index);
            if (outcomes[index] == FileOutcome::Updated) {
                status.filesDone.fetch_add(1);
            }
        }
    }

    // Fetches, unpacks, verifies and checks one listed file, then replaces its target.
    FileOutcome updateFile(std::size_t index, HttpConnection& connection) {
        const PatchEntry& entry = *files[index];
        StagedFile staged(journal, entry.path, entry.sha256);
        const bool resumable = journal.claimPartial(entry.path, entry.sha256);
        staged.createFolders();
        FileFetch fetch(status, shown, entry, staged, heldBytes);
        shown.start(fetch.worker(), index, entry);
        const FileOutcome fetched =
            fetch.fetch(serverPath({patchBase, copyName(entry.path)}), connection, resumable);
        if (fetched == FileOutcome::DownloadFailed && fetch.cutShort()) {
            staged.keepDownload();
        }
        if (fetched != FileOutcome::Updated) {
            return fetched;
        }
        return staged.commit() ? FileOutcome::Updated : FileOutcome::NotUnpacked;
    }

    UpdateStatus& status;
    StagingJournal& journal;
    const std::string patchBase;
    const std::vector<PatchEntry*> files;
    std::vector<FileOutcome> outcomes;  // one per file, each written by one worker
    std::atomic<std::size_t> next{0};
    OverlapOrder order;
    ShownFile shown;
    std::int64_t heldBytes = 0;
};

}  // namespace

DownloadResult Updater::downloadFiles(const std::wstring& gameDir, const std::string& patchBase,
                                      std::vector<PatchEntry>& entries, std::int32_t toUpdate,
                                      std::int64_t bytesToDownload) {
    status.filesDone = 0;
    status.filesTotal = toUpdate;
    status.bytesDone = 0;
    status.bytesTotal = bytesToDownload;
    status.state = UpdateState::UpdatingFiles;
    std::vector<PatchEntry*> files;
    for (PatchEntry& entry : entries) {
        entry.failed = false;
        if (entry.needsUpdate) {
            files.push_back(&entry);
        }
    }
    // More files at once need room for more staging copies at once.
    const std::int32_t workers = std::min({connectionCount, static_cast<std::int32_t>(files.size()),
                                           filesThatFitAtOnce(gameDir, entries, connectionCount)});
    ConnectionPool ownConnections(activeConnections != nullptr ? 0 : connectionCount);
    ConnectionPool& connections =
        activeConnections != nullptr ? *activeConnections : ownConnections;

    StagingJournal journal(gameDir);
    DownloadPhase phase(status, journal, patchBase, files);
    const std::vector<FileOutcome>& outcomes = phase.run(connections, std::max(workers, 1));
    DownloadResult result;
    for (std::size_t index = 0; index < files.size(); ++index) {
        recordFailure(*files[index], outcomes[index], result);
    }
    return result;
}
