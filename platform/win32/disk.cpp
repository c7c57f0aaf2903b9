// Windows implementation of the file-system services of an update.
#include "platform/disk.h"

#include <windows.h>

#include "platform/win32/win32_text.h"

namespace platform {

namespace {

// How often, and how far apart, a replacement held up by another program is tried.
constexpr int REPLACE_ATTEMPTS = 10;
constexpr DWORD REPLACE_RETRY_MS = 100;
// After those, the new content goes to a second staging name (REPLACEMENT_COPY_SUFFIX),
// and that name is tried for longer: a scanner holding the first one has no reason to
// hold the copy.
constexpr int SECOND_REPLACE_ATTEMPTS = 20;
constexpr DWORD SECOND_REPLACE_RETRY_MS = 250;

constexpr DWORD MOVE_THROUGH = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

bool isTransient(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
           error == ERROR_LOCK_VIOLATION;
}

// Moves `source` over `target`, trying again while another program holds either.
bool moveWithRetries(const std::wstring& source, const std::wstring& target, int attempts,
                     DWORD retryMs) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (MoveFileExW(source.c_str(), target.c_str(), MOVE_THROUGH)) {
            return true;
        }
        if (!isTransient(GetLastError())) {
            return false;
        }
        Sleep(retryMs);
    }
    return false;
}

}  // namespace

bool replaceFile(const std::wstring& from, const std::wstring& to) {
    const std::wstring source = win32::systemPath(from);
    const std::wstring target = win32::systemPath(to);
    if (moveWithRetries(source, target, REPLACE_ATTEMPTS, REPLACE_RETRY_MS)) {
        return true;
    }
    // A scanner may keep the new file open without delete sharing. Its content is
    // copied to a second staging name, never into the live target, and that copy is
    // renamed over the target: a reader still sees the old file or the new one.
    const std::wstring copy = source + REPLACEMENT_COPY_SUFFIX;
    if (!CopyFileW(source.c_str(), copy.c_str(), FALSE) || !flushFileAt(copy)) {
        DeleteFileW(copy.c_str());
        return false;
    }
    if (!moveWithRetries(copy, target, SECOND_REPLACE_ATTEMPTS, SECOND_REPLACE_RETRY_MS)) {
        DeleteFileW(copy.c_str());
        return false;
    }
    DeleteFileW(source.c_str());
    return true;
}

bool linkFile(const std::wstring& from, const std::wstring& to) {
    return CreateHardLinkW(win32::systemPath(to).c_str(), win32::systemPath(from).c_str(),
                           nullptr) != 0;
}

// A folder that is a reparse point (a junction or a link) counts as a link, not a folder.
std::vector<FolderEntry> folderEntries(const std::wstring& path) {
    std::vector<FolderEntry> entries;
    WIN32_FIND_DATAW found{};
    const HANDLE listing = FindFirstFileW((win32::systemPath(path) + L"\\*").c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) {
        return entries;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        const DWORD attributes = found.dwFileAttributes;
        entries.push_back({name, (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                                     (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0});
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
    return entries;
}

bool seekFile(std::FILE* file, std::int64_t offset) {
    return _fseeki64(file, offset, SEEK_SET) == 0;
}

// A running program's file cannot be replaced, but it can be renamed: the old file
// moves to the backup's name first, then the new one takes the program's name.
bool replaceExecutable(const std::wstring& replacement, const std::wstring& executable,
                       const std::wstring& backup) {
    const std::wstring target = win32::systemPath(executable);
    const std::wstring kept = win32::systemPath(backup);
    if (!MoveFileExW(target.c_str(), kept.c_str(), MOVE_THROUGH)) {
        return false;
    }
    if (!MoveFileExW(win32::systemPath(replacement).c_str(), target.c_str(), MOVE_THROUGH)) {
        MoveFileExW(kept.c_str(), target.c_str(), MOVE_THROUGH);
        return false;
    }
    return true;
}

bool flushFileAt(const std::wstring& path) {
    HANDLE file = CreateFileW(win32::systemPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool flushed = FlushFileBuffers(file) != 0;
    CloseHandle(file);
    return flushed;
}

std::int64_t fileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(win32::systemPath(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return -1;
    }
    return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::optional<FileSystemSpace> fileSystemSpace(const std::wstring& directory) {
    const std::wstring path = win32::systemPath(directory);
    // Opening the directory follows junctions and links to the volume really used.
    HANDLE handle =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL known = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    ULARGE_INTEGER available{};
    if (!known || !GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) {
        return std::nullopt;
    }
    return FileSystemSpace{info.dwVolumeSerialNumber,
                           static_cast<std::int64_t>(available.QuadPart)};
}

namespace {

// The system's times count 100 ns from 1601; counted from 1970, as elsewhere, their
// nanoseconds fit 64 bits (from 1601 they would not).
constexpr std::int64_t HUNDREDS_FROM_1601_TO_1970 = 116444736000000000;

std::int64_t nanoseconds(std::int64_t hundreds) {
    return (hundreds - HUNDREDS_FROM_1601_TO_1970) * 100;
}

std::int64_t joined(DWORD high, DWORD low) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

}  // namespace

std::optional<FileStamp> fileStamp(const std::wstring& path) {
    HANDLE handle = CreateFileW(win32::systemPath(path).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    const BOOL known = GetFileInformationByHandle(handle, &info);
    // The change time is NTFS's; without it the write time and identity still count.
    const BOOL changed = GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic);
    CloseHandle(handle);
    if (!known || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return std::nullopt;
    }
    return FileStamp{static_cast<std::uint64_t>(joined(info.nFileSizeHigh, info.nFileSizeLow)),
                     nanoseconds(joined(info.ftLastWriteTime.dwHighDateTime,
                                        info.ftLastWriteTime.dwLowDateTime)),
                     changed ? nanoseconds(basic.ChangeTime.QuadPart) : 0,
                     info.dwVolumeSerialNumber,
                     static_cast<std::uint64_t>(joined(info.nFileIndexHigh, info.nFileIndexLow))};
}

}  // namespace platform
