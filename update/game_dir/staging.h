// Staging: a new game file is downloaded and unpacked beside its target under staging
// names (update/format/launcher_files.h), on the same file system, and only a file that
// matches the list replaces the target, in one rename. The journal names every
// staging file and new folder while a run works, so a run that was killed leaves
// nothing behind once the next one has started.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The journal of one run's downloads, in the game directory. It is written before a
// staging file or folder is made, and removed when the run's downloads are over.
// Writing it is best effort: without it only the clean-up and resuming after a kill
// are lost. Its lines are appended where it is (flushed to the system, not to the
// disk: a power cut may cost only that clean-up); written anew, it is replaced
// through a flushed temporary file. Parallel downloads share one journal.
//
// A download that a killed run left unfinished may be continued: the journal names
// the digest the download was for, and a later run that wants the same digest for
// the same file takes it over (`claimPartial`). The partials no file claimed go,
// with the folders made for them, when the journal goes. So does the journal, unless
// a download the network cut short was kept for the next run
// (`StagedFile::keepDownload`). The folders made for downloads go only with the
// journal, once no download is in them: files downloaded at once may share them.
class StagingJournal {
public:
    // Takes over the partial downloads an earlier run's journal kept.
    explicit StagingJournal(std::wstring gameDir);
    // Removes the partial downloads no file claimed and the journal's folders that are
    // empty; every other staging file it names is gone by then. The journal then goes,
    // or keeps only the downloads kept for the next run and their folders.
    ~StagingJournal();
    StagingJournal(const StagingJournal&) = delete;
    StagingJournal& operator=(const StagingJournal&) = delete;

    const std::wstring& gameDir() const { return directory; }
    // Names the staging files of one listed file, whose download has `sha256`.
    void recordFile(const std::string& listedPath, const std::string& sha256);
    void recordDirectory(const std::string& listedDirectory);
    // True when a kept partial download of `listedPath` was for `sha256`; it is then
    // the caller's. A partial for another digest is removed.
    bool claimPartial(const std::string& listedPath, const std::string& sha256);
    // Notes a folder in which a staged file replaced its target; each such folder is
    // flushed to the disk once, when the journal goes.
    void replacedIn(const std::wstring& folder);
    // Keeps the partial download of `listedPath`, for `sha256`, for the next run.
    void keepForNextRun(const std::string& listedPath, const std::string& sha256);

private:
    void append(char kind, const std::string& text);

    std::wstring directory;
    std::mutex mutex;  // guards everything below
    std::FILE* file = nullptr;
    std::map<std::string, std::string> partials;  // listed path -> digest
    std::map<std::string, std::string> keptForNextRun;
    std::vector<std::string> folders;  // every folder the journal names, outermost first
    std::set<std::wstring> replacedFolders;
};

// What to do with the unfinished downloads a killed run left.
enum class PartialDownloads { Keep, Remove };

// Removes what an earlier run left in `gameDir`: the staging files and the folders
// (those still empty) named in its journal, then the journal. With `Keep`, the
// unfinished downloads that name their digest stay, and so do the journal's records
// of them and of the folders, for the next download phase to continue or remove.
void removeStagingLeftovers(const std::wstring& gameDir,
                            PartialDownloads partials = PartialDownloads::Remove);

// The downloads an earlier run kept for the next one to continue, by listed path: the
// digest each was for. Only those whose download file is there.
std::map<std::string, std::string> keptDownloads(const std::wstring& gameDir);

// Removes the staging files of one listed file, wherever they are.
void removeStagingFiles(const std::wstring& target);

// One game file being built in staging. Its unpacked file is flushed to the disk when
// it is complete, before it replaces the target. Its staging files go when it goes; the folders
// made for it go with the journal when they are empty.
class StagedFile {
public:
    // `sha256` is the digest the download is for, so a killed run's download can be
    // continued only for the same file.
    StagedFile(StagingJournal& journal, const std::string& listedPath, const std::string& sha256);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const std::wstring& target() const { return targetPath; }
    const std::wstring& download() const { return downloadPath; }
    const std::wstring& unpacked() const { return unpackedPath; }

    // Creates the target's missing folders as far as it can; opening the download
    // then tells whether that was enough.
    void createFolders();
    // Moves the unpacked file over the target. False when the target is unchanged.
    bool commit();
    // Keeps the download, which the network cut short, for the next run to continue;
    // only a download that holds bytes is kept.
    void keepDownload();

private:
    StagingJournal& journal;
    std::string listedPath;
    std::string sha256;
    std::wstring targetPath;
    std::wstring downloadPath;
    std::wstring unpackedPath;
    bool kept = false;
};
