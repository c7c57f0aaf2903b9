/*
 * Creates a new file whose access list names only the current user, and hands it out as a C stream
 * for binary writing. The user's identifier is read from the process token, placed in an access
 * list and given to CreateFileW, so the file has these rights from the moment it exists. A failure
 * at any of these steps gives a null stream.
 */
#include "platform/system.h"

// windows.h first: the other system headers build on its types.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <vector>

#include "platform/win32/win32_text.h"

namespace platform {

namespace {

// The security identifier of the user this process runs as, in its own buffer.
std::vector<BYTE> currentUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    DWORD size = 0;
    // This call is expected to fail; it only reports the size, which covers TOKEN_USER and the
    // identifier its pointer leads to.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        buffer.clear();
    }
    CloseHandle(token);
    return buffer;
}

}  // namespace

std::FILE* createPrivateFile(const std::wstring& path) {
    const std::vector<BYTE> user = currentUser();
    if (user.empty()) {
        return nullptr;
    }
    // A protected access list with one entry: the owner, nothing inherited.
    PSID sid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
    std::vector<BYTE> aclBuffer(aclSize);
    PACL acl = reinterpret_cast<PACL>(aclBuffer.data());
    SECURITY_DESCRIPTOR descriptor;
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
        !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        return nullptr;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    // CREATE_NEW fails if the name exists, so a file with another access list is never reused;
    // share mode 0 refuses other openers while this handle is open.
    HANDLE handle = CreateFileW(win32::systemPath(path).c_str(), GENERIC_WRITE, 0, &attributes,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
        // The descriptor owns the handle by now, so closing it closes both.
        _close(fd);
    }
    return file;
}

}  // namespace platform
