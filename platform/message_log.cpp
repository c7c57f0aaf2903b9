#include "platform/message_log.h"

#include <mutex>

#include "platform/system.h"

namespace platform {

void appendToMessageLog(const std::wstring& text, const std::wstring& caption) {
    // Boxes shown from two threads at once make two whole records, one after the other.
    static std::mutex logMutex;
    std::lock_guard lock(logMutex);
    std::FILE* log = openMessageLog();
    if (log == nullptr) {
        return;
    }
    std::string record = toUtf8(caption) + '\t' + toUtf8(text);
    record.push_back('\0');
    record.push_back('\n');
    std::fwrite(record.data(), 1, record.size(), log);
    std::fclose(log);
}

}  // namespace platform
