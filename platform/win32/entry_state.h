// What the program's entry point received from the system that the window needs.
#pragma once

namespace platform::win32 {

// The show command handed to the program's entry (how its first window is shown);
// SW_SHOWNORMAL when the process did not start through that entry (tests, tools).
int startupShowCommand();

// Remembers the show command; called once by the entry point.
void setStartupShowCommand(int command);

}  // namespace platform::win32
