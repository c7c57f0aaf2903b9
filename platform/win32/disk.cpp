// Windows implementation of the file-system services of an update.
#include "platform/disk.h"

#include <windows.h>

#include "platform/win32/win32_text.h"

namespace platform {

namespace {

// How often, and how far apart, a replacement held up by another program is tried.
constexpr int REPLACE_ATTEMPTS = 10;
constexpr DWORD REPLACE_RETRY_MS = 100;

bool isTransient(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
           error == ERROR_LOCK_VIOLATION;
}

}  // namespace

bool replaceFile(const std::wstring& from, const std::wstring& to) {
    const std::wstring source = win32::systemPath(from);
    const std::wstring target = win32::systemPath(to);
    for (int attempt = 0; attempt < REPLACE_ATTEMPTS; ++attempt) {
        if (MoveFileExW(source.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        if (!isTransient(GetLastError())) {
            return false;
        }
        Sleep(REPLACE_RETRY_MS);
    }
    // A scanner may keep the new file open without delete sharing: its content can
    // still be copied over the target.
    if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) {
        return false;
    }
    DeleteFileW(source.c_str());
    return true;
}

bool linkFile(const std::wstring& from, const std::wstring& to) {
    return CreateHardLinkW(to.c_str(), from.c_str(), nullptr) != 0;
}

bool seekFile(std::FILE* file, std::int64_t offset) {
    return _fseeki64(file, offset, SEEK_SET) == 0;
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

std::int64_t nanoseconds(std::int64_t hundreds) {
    return hundreds * 100;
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
