/*
 * Builds a game file beside its target and cleans up after runs that did not finish. A StagedFile
 * journals its path, makes the missing folders, and on commit renames the unpacked file over the
 * target; its destructor removes what is left. Each StagedFile refers to the run's StagingJournal,
 * which must outlive it. removeStagingLeftovers reads that journal back, so it has to run before a
 * new run starts recording.
 */
#include "update/staging.h"

#include "foundation/listed_path.h"
#include "foundation/paths.h"
#include "platform/disk.h"
#include "platform/system.h"
#include "update/launcher_files.h"

namespace {

constexpr char FILE_RECORD = 'F';
constexpr char FOLDER_RECORD = 'D';

std::wstring journalPath(const std::wstring& gameDir) {
    return gameDir + L"/" + STAGING_JOURNAL_NAME;
}

std::wstring inGameDir(const std::wstring& gameDir, const std::string& listedPath) {
    return gameDir + L"/" + toWide(listedPath);
}

// The journal's records: a kind letter, a tab, a listed path.
std::vector<std::pair<char, std::string>> readJournal(const std::wstring& gameDir) {
    std::vector<std::pair<char, std::string>> records;
    std::FILE* file = platform::openFile(journalPath(gameDir), "rb");
    if (file == nullptr) {
        return records;
    }
    std::string line;
    // A record counts only once its line break is read, so a last line cut off by a kill is
    // dropped rather than taken as a shorter path.
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        if (c != '\n') {
            line.push_back(static_cast<char>(c));
            continue;
        }
        if (line.size() > 2 && line[1] == '\t') {
            records.emplace_back(line[0], line.substr(2));
        }
        line.clear();
    }
    std::fclose(file);
    return records;
}

}  // namespace

StagingJournal::StagingJournal(std::wstring gameDir) : directory(std::move(gameDir)) {}

StagingJournal::~StagingJournal() {
    if (file == nullptr) {
        return;
    }
    // Closed before it is removed, since Windows normally refuses to delete a file that is still
    // open.
    std::fclose(file);
    platform::removeFile(journalPath(directory));
}

void StagingJournal::recordFile(const std::string& listedPath) {
    append(FILE_RECORD, listedPath);
}

void StagingJournal::recordDirectory(const std::string& listedDirectory) {
    append(FOLDER_RECORD, listedDirectory);
}

void StagingJournal::append(char kind, const std::string& listedPath) {
    if (file == nullptr) {
        // Opened at the first record, so a run that stages nothing makes no journal. If opening
        // fails, the next record tries again.
        file = platform::openFile(journalPath(directory), "ab");
    }
    if (file == nullptr) {
        return;
    }
    std::fprintf(file, "%c\t%s\n", kind, listedPath.c_str());
    // On its way to the system before the staging file exists, so a kill cannot lose it.
    std::fflush(file);
}

void removeStagingFiles(const std::wstring& target) {
    platform::removeFile(target + DOWNLOAD_STAGING_SUFFIX);
    platform::removeFile(target + UNPACK_STAGING_SUFFIX);
}

void removeStagingLeftovers(const std::wstring& gameDir) {
    const auto records = readJournal(gameDir);
    for (const auto& [kind, path] : records) {
        // The paths come from a file on disk and lead to deletions, so each is checked again
        // before use.
        if (kind == FILE_RECORD && isSafeRelativePath(path)) {
            removeStagingFiles(inGameDir(gameDir, path));
        }
    }
    // Folders from the deepest (recorded last) up; only empty ones go.
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        if (record->first == FOLDER_RECORD && isSafeRelativePath(record->second)) {
            platform::removeDirectory(inGameDir(gameDir, record->second));
        }
    }
    // Removed last: if the clean-up is itself cut short, the next one still finds the records.
    platform::removeFile(journalPath(gameDir));
}

StagedFile::StagedFile(StagingJournal& journal, const std::string& listedPath)
    : journal(journal),
      listedPath(listedPath),
      targetPath(inGameDir(journal.gameDir(), listedPath)),
      downloadPath(targetPath + DOWNLOAD_STAGING_SUFFIX),
      unpackedPath(targetPath + UNPACK_STAGING_SUFFIX) {
    // Recorded before the caller can open the download path, so no staging file exists without a
    // record.
    journal.recordFile(listedPath);
}

StagedFile::~StagedFile() {
    // Done after a commit too, as the download may still be there. It comes before the folders,
    // which must be empty to go.
    removeStagingFiles(targetPath);
    if (committed) {
        return;
    }
    for (auto folder = createdFolders.rbegin(); folder != createdFolders.rend(); ++folder) {
        platform::removeDirectory(*folder);
    }
}

void StagedFile::createFolders() {
    // For "data/maps/a.bin" this visits "data", then "data/maps". Folders that already exist are
    // neither recorded nor removed later.
    for (std::size_t end = listedPath.find_first_of("\\/"); end != std::string::npos;
         end = listedPath.find_first_of("\\/", end + 1)) {
        const std::string folder = listedPath.substr(0, end);
        const std::wstring path = inGameDir(journal.gameDir(), folder);
        if (platform::fileKind(path) == platform::FileKind::Directory) {
            continue;
        }
        journal.recordDirectory(folder);
        if (platform::createDirectory(path) != platform::DirectoryResult::Created) {
            return;
        }
        // Only folders this object made itself are listed, parents first; the destructor goes
        // through them backwards.
        createdFolders.push_back(path);
    }
}

bool StagedFile::commit() {
    // If the rename fails, `committed` stays false and the destructor also takes back the new
    // folders.
    committed = platform::replaceFile(unpackedPath, targetPath);
    return committed;
}
