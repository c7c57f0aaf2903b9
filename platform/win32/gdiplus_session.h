// GDI+ for the whole process: started once before the first drawing object is made
// (the program's entry starts it early; tests and tools start it on first use) and
// shut down by the program's entry when the program's work is done.
#pragma once

namespace platform::win32 {

// Starts GDI+ unless it runs already. Any thread may call it; the status is ignored,
// so a failed start makes every drawing object empty.
void startGdiplus();

// Shuts GDI+ down if it was started; nothing may draw afterwards.
void stopGdiplus();

}  // namespace platform::win32
