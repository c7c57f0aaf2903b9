#include "update/download/transfer_fault.h"

#include <mutex>

#include "platform/system.h"

namespace {

// The longest text of the write error box, as its fixed-size buffer allows.
constexpr std::size_t MAX_MESSAGE_LENGTH = 511;

// Message boxes of parallel downloads come one after the other.
std::mutex messageBoxMutex;

}  // namespace

std::wstring targetNotOpenedText(int systemError, const std::wstring& target) {
    std::wstring message =
        L"Ошибка открытия файла на запись: " + std::to_wstring(systemError) + L" (" + target + L")";
    if (message.size() > MAX_MESSAGE_LENGTH) {
        message.resize(MAX_MESSAGE_LENGTH);
    }
    return message;
}

void showTransferFault(const TransferResult& result, const std::wstring& target) {
    switch (result.fault) {
        case TransferFault::None:
            return;
        case TransferFault::NoHandle: {
            std::lock_guard lock(messageBoxMutex);
            platform::showMessageBox(L"curl_easy_init() error", target);
            return;
        }
        case TransferFault::TargetNotOpened: {
            std::lock_guard lock(messageBoxMutex);
            platform::showMessageBox(targetNotOpenedText(result.systemError, target),
                                     L"Критическая ошибка", platform::MessageBoxIcon::Error);
            return;
        }
    }
}
