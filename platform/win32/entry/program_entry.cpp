// The Unicode entry point of a desktop program. The command line is the text after
// the program's name exactly as the system hands it. COM and GDI+ start when first
// needed (the shell calls and the canvas start them), so a mode that never draws, such
// as the uninstall mode, starts neither; GDI+ is shut down when the program's work is
// done.
#include <windows.h>

#include "platform/entry.h"
#include "platform/win32/entry_state.h"
#include "platform/win32/gdiplus_session.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int showCommand) {
    platform::win32::setStartupShowCommand(showCommand);
    const int exitCode = applicationMain(commandLine != nullptr ? commandLine : L"");
    platform::win32::stopGdiplus();
    return exitCode;
}
