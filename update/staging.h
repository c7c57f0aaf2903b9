// Staging: a new game file is downloaded and unpacked beside its target under staging
// names (update/launcher_files.h), on the same file system, and only a file that
// matches the list replaces the target, in one rename. The journal names every
// staging file and new folder while a run works, so a run that was killed leaves
// nothing behind once the next one has started.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The journal of one run's downloads, in the game directory. It is written before a
// staging file or folder is made, and removed when the run's downloads are over.
// Writing it is best effort: without it only the clean-up after a kill is lost.
class StagingJournal {
public:
    explicit StagingJournal(std::wstring gameDir);
    // Removes the journal; every staging file it names is gone by then.
    ~StagingJournal();
    StagingJournal(const StagingJournal&) = delete;
    StagingJournal& operator=(const StagingJournal&) = delete;

    const std::wstring& gameDir() const { return directory; }
    void recordFile(const std::string& listedPath);
    void recordDirectory(const std::string& listedDirectory);

private:
    void append(char kind, const std::string& listedPath);

    std::wstring directory;
    std::FILE* file = nullptr;
};

// Removes what an earlier run left in `gameDir`: the staging files and the folders
// (those still empty) named in its journal, then the journal.
void removeStagingLeftovers(const std::wstring& gameDir);

// Removes the staging files of one listed file, wherever they are.
void removeStagingFiles(const std::wstring& target);

// One game file being built in staging. Its staging files go when it goes; so do the
// folders it created, unless it replaced its target.
class StagedFile {
public:
    StagedFile(StagingJournal& journal, const std::string& listedPath);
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

private:
    StagingJournal& journal;
    std::string listedPath;
    std::wstring targetPath;
    std::wstring downloadPath;
    std::wstring unpackedPath;
    std::vector<std::wstring> createdFolders;
    bool committed = false;
};
