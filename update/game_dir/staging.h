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

#include "platform/system.h"

class RunLog;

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
//
// A replaced file's previous content that could not be removed stays named in the
// journal, so that a later run removes it.
//
// A file or folder moved aside for the new version's shape (set_aside.h) is named in
// the journal, flushed to the disk, before it moves. When the journal goes, what was
// moved aside is put back where the new shape was not made, and removed where it was;
// while a download kept for the next run may still make the new shape, it waits.
class StagingJournal {
public:
    // Takes over the partial downloads and the moves aside an earlier run's journal
    // kept. What a folder moved aside held is named in `log`, when given, as it goes.
    explicit StagingJournal(std::wstring gameDir, RunLog* log = nullptr);
    // Removes the partial downloads no file claimed and the journal's folders that are
    // empty; every other staging file it names is gone by then. The journal then goes,
    // or keeps only the downloads kept for the next run and their folders.
    ~StagingJournal();
    StagingJournal(const StagingJournal&) = delete;
    StagingJournal& operator=(const StagingJournal&) = delete;

    const std::wstring& gameDir() const { return directory; }
    // Names the staging files of one listed file, whose download has `sha256`.
    void recordFile(const std::string& listedPath, const std::string& sha256);
    // Flushes the journal's lines to the disk, before a staging file that must not
    // outlive a power cut unnamed (a replaced file's previous content) is made.
    void flushRecords();
    void recordDirectory(const std::string& listedDirectory);
    // True when a kept partial download of `listedPath` was for `sha256`; it is then
    // the caller's. A partial for another digest is removed.
    bool claimPartial(const std::string& listedPath, const std::string& sha256);
    // Notes a folder in which a staged file replaced its target; each such folder is
    // flushed to the disk once, when the journal goes.
    void replacedIn(const std::wstring& folder);
    // Keeps the partial download of `listedPath`, for `sha256`, for the next run.
    void keepForNextRun(const std::string& listedPath, const std::string& sha256);
    // Names every path of the run's list: a file at one of them, or a folder that holds
    // one, is never moved aside, so a list that names a file and a folder at one name cannot
    // make two of its files take turns.
    void protectListed(const std::vector<std::string>& listedPaths);
    // Moves what stands at `listedPath` aside when it is still of the `kind` in the
    // way; true when nothing of that kind stands there any more.
    bool moveAside(const std::string& listedPath, platform::FileKind kind);

private:
    void append(char kind, const std::string& text);
    // True when the file at `listedPath` is listed, or the folder there holds a listed path.
    bool isProtected(const std::string& listedPath, platform::FileKind kind) const;

    std::wstring directory;
    RunLog* log;
    std::mutex mutex;  // guards everything below
    std::FILE* file = nullptr;
    std::map<std::string, std::string> partials;  // listed path -> digest
    std::map<std::string, std::string> keptForNextRun;
    std::vector<std::string> folders;   // every folder the journal names, outermost first
    std::vector<std::string> asides;    // every path moved aside
    std::vector<std::string> recorded;  // every listed file named this run
    std::set<std::wstring> replacedFolders;
    std::set<std::wstring> listed;  // comparable paths of the run's list
};

// What to do with the unfinished downloads a killed run left.
enum class PartialDownloads { Keep, Remove };

// Removes what an earlier run left in `gameDir`: the staging files and the folders
// (those still empty) named in its journal, then the journal. With `Keep`, the
// unfinished downloads that name their digest stay, and so do the journal's records
// of them and of the folders, for the next download phase to continue or remove. What
// was moved aside is put back or removed (named in `log`, when given).
void removeStagingLeftovers(const std::wstring& gameDir,
                            PartialDownloads partials = PartialDownloads::Remove,
                            RunLog* log = nullptr);

// The downloads an earlier run kept for the next one to continue, by listed path: the
// digest each was for. Only those whose download file is there.
std::map<std::string, std::string> keptDownloads(const std::wstring& gameDir);

// Removes the staging files of one listed file, wherever they are.
void removeStagingFiles(const std::wstring& target);

// How putting a staged file in place of its target ended.
enum class CommitResult {
    Replaced,
    NotFlushed,   // its content could not be flushed to the disk
    NotReplaced,  // the target could not be replaced (in use, or not allowed)
    InTheWay,     // a folder at the target's name could not be moved aside
};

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

    // Creates the target's missing folders as far as it can, moving aside a file that
    // stands where a folder must be; opening the download then tells whether that was
    // enough. False when such a file could not be moved aside.
    bool createFolders();
    // Moves the unpacked file over the target, and a folder at the target's name aside
    // first. Anything but `Replaced` leaves the target as it was.
    CommitResult commit();
    // Keeps the download, which the network cut short, for the next run to continue;
    // only a download that holds bytes is kept.
    void keepDownload();
    // Makes sure the journal's line naming this file's staging files is on the disk.
    void recordDurably() { journal.flushRecords(); }

private:
    StagingJournal& journal;
    std::string listedPath;
    std::string sha256;
    std::wstring targetPath;
    std::wstring downloadPath;
    std::wstring unpackedPath;
    bool kept = false;
};
