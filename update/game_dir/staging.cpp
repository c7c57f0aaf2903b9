#include "update/game_dir/staging.h"

#include <optional>

#include "foundation/listed_path.h"
#include "foundation/paths.h"
#include "foundation/text_lines.h"
#include "platform/disk.h"
#include "platform/durable_file.h"
#include "platform/system.h"
#include "update/format/launcher_files.h"
#include "update/game_dir/set_aside.h"
#include "update/status/run_log.h"

namespace {

// A line of the journal is a kind letter, a tab and its text: `R` a listed file whose
// staging files may exist and whose download may be continued (its digest, a tab, its
// listed path), `D` a folder made for a download, `A` a listed path whose file or
// folder was moved aside for the new version's shape. Every listed file is written as `R`.
// `F` (a listed file without a digest) is what journals of earlier launchers hold: it
// is still read, and its staging files go like those of any download not continued.
constexpr char FILE_RECORD = 'F';
constexpr char RESUMABLE_RECORD = 'R';
constexpr char FOLDER_RECORD = 'D';
constexpr char ASIDE_RECORD = 'A';

struct JournalRecord {
    char kind = FILE_RECORD;
    std::string path;
    std::string sha256;  // for a resumable download only
};

std::wstring journalPath(const std::wstring& gameDir) {
    return gameDir + L"/" + STAGING_JOURNAL_NAME;
}

std::wstring inGameDir(const std::wstring& gameDir, const std::string& listedPath) {
    return gameDir + L"/" + toWide(listedPath);
}

std::wstring downloadOf(const std::wstring& gameDir, const std::string& listedPath) {
    return inGameDir(gameDir, listedPath) + DOWNLOAD_STAGING_SUFFIX;
}

// A record whose path is not safe names nothing the run may touch.
std::optional<JournalRecord> parseRecord(const std::string& line) {
    if (line.size() < 3 || line[1] != '\t') {
        return std::nullopt;
    }
    JournalRecord record{line[0], line.substr(2), {}};
    if (record.kind == RESUMABLE_RECORD) {
        const std::size_t tab = record.path.find('\t');
        if (tab == std::string::npos) {
            return std::nullopt;
        }
        record.sha256 = record.path.substr(0, tab);
        record.path.erase(0, tab + 1);
    }
    if (!isSafeRelativePath(record.path)) {
        return std::nullopt;
    }
    return record;
}

// The complete lines of the journal; a line a kill cut short is not one of them.
std::vector<JournalRecord> readJournal(const std::wstring& gameDir) {
    const std::string text = readWholeFile(journalPath(gameDir));
    std::vector<JournalRecord> records;
    for (const std::string_view line :
         splitLines(text, {CarriageReturn::Kept, UnendedLine::Dropped})) {
        if (auto record = parseRecord(std::string(line))) {
            records.push_back(std::move(*record));
        }
    }
    return records;
}

std::string recordLine(const JournalRecord& record) {
    if (record.kind == RESUMABLE_RECORD) {
        return std::string{RESUMABLE_RECORD} + "\t" + record.sha256 + "\t" + record.path + "\n";
    }
    return std::string{record.kind} + "\t" + record.path + "\n";
}

void writeJournal(const std::wstring& gameDir, const std::vector<JournalRecord>& records) {
    const std::wstring path = journalPath(gameDir);
    if (records.empty()) {
        platform::removeFile(path);
        return;
    }
    std::string text;
    for (const JournalRecord& record : records) {
        text += recordLine(record);
    }
    platform::writeFileDurably(path, text);
}

// The journal opened for appending lines, made when missing; a link at its name is
// never followed.
std::FILE* openJournalForAppending(const std::wstring& gameDir) {
    const std::wstring path = journalPath(gameDir);
    std::FILE* file = platform::openForAppending(path);
    return file != nullptr ? file : platform::createFreshFile(path);
}

// Folders from the deepest (recorded last) up; only empty ones go.
void removeEmptyFolders(const std::wstring& gameDir, const std::vector<std::string>& folders) {
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        platform::removeDirectory(inGameDir(gameDir, *folder));
    }
}

// What was moved aside from the `asides` is put back or removed; those not settled
// yet are added to `kept`. A folder made in place of a file waits while downloads are
// kept, since one of them may be what the folder is for.
void settleAsides(const std::wstring& gameDir, const std::vector<std::string>& asides,
                  std::vector<JournalRecord>& kept, RunLog* log) {
    const bool downloadsKept = !kept.empty();
    for (const std::string& path : asides) {
        const bool mayWait = downloadsKept && platform::fileKind(inGameDir(gameDir, path)) ==
                                                  platform::FileKind::Directory;
        if (mayWait || settleAside(gameDir, path, log) == AsideSettled::NotRemoved) {
            kept.push_back({ASIDE_RECORD, path, {}});
        }
    }
}

// Ends the staging of a run: the empty folders among `folders` go, what was moved
// aside is settled, and the journal is written anew with the `kept` downloads, the
// folders that still stand, so that they go with the downloads, and what was moved
// aside but not settled; with none of those, the journal goes.
void closeJournal(const std::wstring& gameDir, std::vector<JournalRecord> kept,
                  const std::vector<std::string>& folders, const std::vector<std::string>& asides,
                  RunLog* log) {
    removeEmptyFolders(gameDir, folders);
    const bool downloadsKept = !kept.empty();
    for (const std::string& folder : folders) {
        if (downloadsKept &&
            platform::fileKind(inGameDir(gameDir, folder)) == platform::FileKind::Directory) {
            kept.push_back({FOLDER_RECORD, folder, {}});
        }
    }
    settleAsides(gameDir, asides, kept, log);
    writeJournal(gameDir, kept);
}

// Removes the previous content kept beside `target`, if any; false when it stays.
bool removePrevious(const std::wstring& target) {
    const std::wstring previous = target + PREVIOUS_STAGING_SUFFIX;
    return platform::fileKind(previous) == platform::FileKind::Missing ||
           platform::removeFile(previous);
}

// Removes what staging keeps beside `target` but its download, which a later run may
// continue.
void removeStagingBesideDownload(const std::wstring& target) {
    platform::removeFile(target + UNPACK_STAGING_SUFFIX);
    platform::removeFile(target + PREVIOUS_STAGING_SUFFIX);
    platform::removeFile(target + UNPACK_STAGING_SUFFIX + platform::REPLACEMENT_COPY_SUFFIX);
}

}  // namespace

StagingJournal::StagingJournal(std::wstring gameDir, RunLog* log)
    : directory(std::move(gameDir)), log(log) {
    for (const JournalRecord& record : readJournal(directory)) {
        if (record.kind == RESUMABLE_RECORD) {
            partials[record.path] = record.sha256;
        } else if (record.kind == FOLDER_RECORD) {
            folders.push_back(record.path);
        } else if (record.kind == ASIDE_RECORD) {
            asides.push_back(record.path);
        }
    }
    if (!partials.empty() || !folders.empty() || !asides.empty()) {
        file = openJournalForAppending(directory);
    }
}

StagingJournal::~StagingJournal() {
    // The renames of the replaced files reach the disk before the version record can
    // say the installation is current.
    for (const std::wstring& folder : replacedFolders) {
        platform::flushFolder(folder);
    }
    for (const auto& [path, sha256] : partials) {
        removeStagingFiles(inGameDir(directory, path));
    }
    if (file != nullptr) {
        std::fclose(file);
    }
    std::vector<JournalRecord> kept;
    for (const auto& [path, sha256] : keptForNextRun) {
        kept.push_back({RESUMABLE_RECORD, path, sha256});
    }
    for (const std::string& path : recorded) {
        if (!keptForNextRun.contains(path) && !removePrevious(inGameDir(directory, path))) {
            kept.push_back({FILE_RECORD, path, {}});
        }
    }
    closeJournal(directory, std::move(kept), folders, asides, log);
}

void StagingJournal::recordFile(const std::string& listedPath, const std::string& sha256) {
    std::lock_guard lock(mutex);
    recorded.push_back(listedPath);
    append(RESUMABLE_RECORD, sha256 + "\t" + listedPath);
}

void StagingJournal::flushRecords() {
    std::lock_guard lock(mutex);
    if (file != nullptr) {
        platform::flushToStorage(file);
    }
}

void StagingJournal::recordDirectory(const std::string& listedDirectory) {
    std::lock_guard lock(mutex);
    folders.push_back(listedDirectory);
    append(FOLDER_RECORD, listedDirectory);
}

void StagingJournal::replacedIn(const std::wstring& folder) {
    std::lock_guard lock(mutex);
    replacedFolders.insert(folder);
}

void StagingJournal::keepForNextRun(const std::string& listedPath, const std::string& sha256) {
    std::lock_guard lock(mutex);
    keptForNextRun[listedPath] = sha256;
}

bool StagingJournal::claimPartial(const std::string& listedPath, const std::string& sha256) {
    std::lock_guard lock(mutex);
    const auto found = partials.find(listedPath);
    if (found == partials.end()) {
        return false;
    }
    const bool same = found->second == sha256;
    partials.erase(found);
    if (!same) {
        removeStagingFiles(inGameDir(directory, listedPath));
    }
    return same;
}

void StagingJournal::protectListed(const std::vector<std::string>& listedPaths) {
    std::lock_guard lock(mutex);
    for (const std::string& path : listedPaths) {
        listed.insert(comparablePath(path));
    }
}

bool StagingJournal::isProtected(const std::string& listedPath, platform::FileKind kind) const {
    const std::wstring path = comparablePath(listedPath);
    if (kind != platform::FileKind::Directory) {
        return listed.contains(path);
    }
    const auto inside = listed.lower_bound(path + L"/");
    return inside != listed.end() && inside->compare(0, path.size() + 1, path + L"/") == 0;
}

bool StagingJournal::moveAside(const std::string& listedPath, platform::FileKind kind) {
    std::lock_guard lock(mutex);
    const std::wstring target = inGameDir(directory, listedPath);
    // Another file's download may have moved it already.
    if (platform::fileKind(target) != kind) {
        return true;
    }
    if (isProtected(listedPath, kind)) {
        return false;
    }
    append(ASIDE_RECORD, listedPath);
    // The record reaches the disk before the move, so no power cut can lose what moved.
    if (file == nullptr || !platform::flushToStorage(file)) {
        return false;
    }
    asides.push_back(listedPath);
    if (!::moveAside(target)) {
        return false;
    }
    replacedFolders.insert(platform::folderOf(target));
    if (log != nullptr) {
        log->note("moved " + listedPath + " aside: this version needs a " +
                  (kind == platform::FileKind::Directory ? "file" : "folder") + " there");
    }
    return true;
}

void StagingJournal::append(char kind, const std::string& text) {
    if (file == nullptr) {
        file = openJournalForAppending(directory);
    }
    if (file == nullptr) {
        return;
    }
    std::fprintf(file, "%c\t%s\n", kind, text.c_str());
    // On its way to the system before the staging file exists, so a kill cannot lose it.
    std::fflush(file);
}

void removeStagingFiles(const std::wstring& target) {
    platform::removeFile(target + DOWNLOAD_STAGING_SUFFIX);
    removeStagingBesideDownload(target);
}

std::map<std::string, std::string> keptDownloads(const std::wstring& gameDir) {
    std::map<std::string, std::string> kept;
    for (const JournalRecord& record : readJournal(gameDir)) {
        if (record.kind == RESUMABLE_RECORD &&
            platform::fileKind(downloadOf(gameDir, record.path)) == platform::FileKind::Regular) {
            kept[record.path] = record.sha256;
        }
    }
    return kept;
}

void removeStagingLeftovers(const std::wstring& gameDir, PartialDownloads partials, RunLog* log) {
    std::vector<JournalRecord> kept;
    std::vector<std::string> folders;
    std::vector<std::string> asides;
    for (const JournalRecord& record : readJournal(gameDir)) {
        const std::wstring target = inGameDir(gameDir, record.path);
        if (record.kind == FOLDER_RECORD) {
            folders.push_back(record.path);
            continue;
        }
        if (record.kind == ASIDE_RECORD) {
            asides.push_back(record.path);
            continue;
        }
        removeStagingBesideDownload(target);
        const bool resumable =
            partials == PartialDownloads::Keep && record.kind == RESUMABLE_RECORD &&
            platform::fileKind(downloadOf(gameDir, record.path)) == platform::FileKind::Regular;
        if (resumable) {
            kept.push_back(record);
            continue;
        }
        platform::removeFile(target + DOWNLOAD_STAGING_SUFFIX);
        if (!removePrevious(target)) {
            kept.push_back({FILE_RECORD, record.path, {}});
        }
    }
    closeJournal(gameDir, std::move(kept), folders, asides, log);
}

StagedFile::StagedFile(StagingJournal& journal, const std::string& listedPath,
                       const std::string& sha256)
    : journal(journal),
      listedPath(listedPath),
      sha256(sha256),
      targetPath(inGameDir(journal.gameDir(), listedPath)),
      downloadPath(targetPath + DOWNLOAD_STAGING_SUFFIX),
      unpackedPath(targetPath + UNPACK_STAGING_SUFFIX) {
    journal.recordFile(listedPath, sha256);
}

StagedFile::~StagedFile() {
    if (kept) {
        // The download and the folders it is in stay, named in the journal.
        platform::removeFile(unpackedPath);
        return;
    }
    // A replaced file's previous content stays for the run's other files; the journal
    // removes it.
    platform::removeFile(downloadPath);
    platform::removeFile(unpackedPath);
}

bool StagedFile::createFolders() {
    for (std::size_t end = listedPath.find_first_of("\\/"); end != std::string::npos;
         end = listedPath.find_first_of("\\/", end + 1)) {
        const std::string folder = listedPath.substr(0, end);
        const std::wstring path = inGameDir(journal.gameDir(), folder);
        const platform::FileKind kind = platform::fileKind(path);
        if (kind == platform::FileKind::Directory) {
            continue;
        }
        if (kind == platform::FileKind::Regular &&
            !journal.moveAside(folder, platform::FileKind::Regular)) {
            return false;
        }
        journal.recordDirectory(folder);
        // Another file's download may have made the same folder since it was looked at.
        const platform::DirectoryResult made = platform::createDirectory(path);
        if (made != platform::DirectoryResult::Created &&
            platform::fileKind(path) != platform::FileKind::Directory) {
            return true;
        }
    }
    return true;
}

CommitResult StagedFile::commit() {
    const bool folderInTheWay = platform::fileKind(targetPath) == platform::FileKind::Directory;
    if (folderInTheWay && !journal.moveAside(listedPath, platform::FileKind::Directory)) {
        return CommitResult::InTheWay;
    }
    if (!platform::replaceFile(unpackedPath, targetPath)) {
        if (folderInTheWay) {
            platform::renameFile(asidePath(targetPath), targetPath);
        }
        return folderInTheWay ? CommitResult::InTheWay : CommitResult::NotReplaced;
    }
    journal.replacedIn(platform::folderOf(targetPath));
    return CommitResult::Replaced;
}

void StagedFile::keepDownload() {
    if (platform::fileSize(downloadPath) <= 0) {
        return;
    }
    kept = true;
    journal.keepForNextRun(listedPath, sha256);
}
