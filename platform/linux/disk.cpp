// Linux implementation of the file-system services of an update.
#include "platform/disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/durable_file.h"
#include "platform/system.h"

namespace platform {

// A rename within one file system replaces its target atomically.
bool replaceFile(const std::wstring& from, const std::wstring& to) {
    return std::rename(nativePath(from).c_str(), nativePath(to).c_str()) == 0;
}

// Unlike replaceFile, this fails when the target name exists. Both names then lead to the same
// file, so a write in place through one shows through the other.
bool linkFile(const std::wstring& from, const std::wstring& to) {
    return link(nativePath(from).c_str(), nativePath(to).c_str()) == 0;
}

// A folder that cannot be opened gives the same empty list as an empty one. Entries come in the
// order the system lists them, unsorted.
std::vector<FolderEntry> folderEntries(const std::wstring& path) {
    std::vector<FolderEntry> entries;
    const std::string folder = nativePath(path);
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
        return entries;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        // lstat looks at the entry itself, so a link to a folder is not reported as a folder;
        // neither is an entry whose lookup fails.
        struct stat info {};
        const bool isFolder =
            lstat((folder + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        entries.push_back({fromNativePath(name), isFolder});
    }
    closedir(listing);
    return entries;
}

bool seekFile(std::FILE* file, std::int64_t offset) {
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// A running program's file may be renamed over: the old file stays as the backup's
// hard link, and the new one takes the name in one rename.
bool replaceExecutable(const std::wstring& replacement, const std::wstring& executable,
                       const std::wstring& backup) {
    const std::string target = nativePath(executable);
    const std::string kept = nativePath(backup);
    // link refuses an existing name, so an earlier backup has to go first. Having none is fine,
    // hence the ignored result.
    unlink(kept.c_str());
    const bool linked = link(target.c_str(), kept.c_str()) == 0;
    // Where no hard link can be made, the program itself is moved to the backup name, and its own
    // name stays empty until the next rename.
    if (!linked && std::rename(target.c_str(), kept.c_str()) != 0) {
        return false;
    }
    if (std::rename(nativePath(replacement).c_str(), target.c_str()) != 0) {
        // With a link, the old program never left its name and only the extra name is dropped;
        // after a move it has to be renamed back.
        if (linked) {
            unlink(kept.c_str());
        } else {
            std::rename(kept.c_str(), target.c_str());
        }
        return false;
    }
    flushFolder(folderOf(executable));
    return true;
}

bool flushFileAt(const std::wstring& path) {
    const int descriptor = open(nativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const bool flushed = fsync(descriptor) == 0;
    close(descriptor);
    return flushed;
}

// Gives -1 for anything but a regular file. Links are followed, so the size is that of the file
// they lead to.
std::int64_t fileSize(const std::wstring& path) {
    struct stat info {};
    if (stat(nativePath(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return -1;
    }
    return static_cast<std::int64_t>(info.st_size);
}

std::optional<FileSystemSpace> fileSystemSpace(const std::wstring& directory) {
    const std::string native = nativePath(directory);
    struct stat info {};
    struct statvfs space {};
    if (stat(native.c_str(), &info) != 0 || statvfs(native.c_str(), &space) != 0) {
        return std::nullopt;
    }
    // f_bavail, the blocks open to unprivileged users, counts in units of f_frsize: 1000 blocks of
    // 4096 bytes give 4096000.
    const auto available =
        static_cast<std::int64_t>(space.f_bavail) * static_cast<std::int64_t>(space.f_frsize);
    return FileSystemSpace{static_cast<std::uint64_t>(info.st_dev), available};
}

// The change time moves even when a writer sets the modification time back, and the device and
// inode numbers reveal another file renamed over the path.
std::optional<FileStamp> fileStamp(const std::wstring& path) {
    struct stat info {};
    if (stat(nativePath(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    // Joins both parts into one count: 2 s and 5 ns become 2000000005.
    const auto nanoseconds = [](const timespec& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
    };
    return FileStamp{static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim),
                     nanoseconds(info.st_ctim), static_cast<std::uint64_t>(info.st_dev),
                     static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace platform
