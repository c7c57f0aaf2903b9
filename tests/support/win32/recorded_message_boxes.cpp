// A message box waits for its answer whenever the session has a desktop, so a
// thread of the test answers every box of this process as soon as it appears.
#include "tests/support/recorded_message_boxes.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>

#include "tests/support/environment.h"

namespace {

// The system's window class of dialog boxes, message boxes among them.
constexpr wchar_t DIALOG_CLASS[] = L"#32770";

BOOL CALLBACK answerIfMessageBox(HWND window, LPARAM) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t className[16] = {};
    if (process == GetCurrentProcessId() &&
        GetClassNameW(window, className, static_cast<int>(std::size(className))) > 0 &&
        lstrcmpW(className, DIALOG_CLASS) == 0) {
        PostMessageW(window, WM_COMMAND, IDOK, 0);
    }
    return TRUE;
}

}  // namespace

struct RecordedMessageBoxes::Unattended {
    std::atomic<bool> stopping{false};
    std::thread answerer;
    std::optional<std::string> previousLog;
};

RecordedMessageBoxes::RecordedMessageBoxes(std::filesystem::path log)
    : log_(std::move(log)), unattended_(std::make_unique<Unattended>()) {
    if (const char* previous = std::getenv("TAVRIN_MESSAGE_LOG")) {
        unattended_->previousLog = previous;
    }
    setEnvironment("TAVRIN_MESSAGE_LOG", log_.string());
    unattended_->answerer = std::thread([this] {
        while (!unattended_->stopping.load()) {
            EnumWindows(answerIfMessageBox, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

RecordedMessageBoxes::~RecordedMessageBoxes() {
    unattended_->stopping.store(true);
    unattended_->answerer.join();
    if (unattended_->previousLog) {
        setEnvironment("TAVRIN_MESSAGE_LOG", *unattended_->previousLog);
    } else {
        unsetEnvironment("TAVRIN_MESSAGE_LOG");
    }
}
