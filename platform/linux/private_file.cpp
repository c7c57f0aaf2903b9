#include <fcntl.h>
#include <unistd.h>

#include "platform/system.h"

namespace platform {

std::FILE* createPrivateFile(const std::wstring& path) {
    // Exclusive creation never follows a link or reuses a file another user prepared.
    const int descriptor =
        open(nativePath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        close(descriptor);
    }
    return file;
}

}  // namespace platform
