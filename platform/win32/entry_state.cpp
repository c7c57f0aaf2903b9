/*
 * One process-wide atomic holds the show command, so it can be read from any thread; it starts as
 * SW_SHOWNORMAL.
 */
#include "platform/win32/entry_state.h"

#include <windows.h>

#include <atomic>

namespace platform::win32 {
namespace {

std::atomic<int> showCommand{SW_SHOWNORMAL};

}  // namespace

int startupShowCommand() {
    return showCommand.load();
}

void setStartupShowCommand(int command) {
    showCommand.store(command);
}

}  // namespace platform::win32
