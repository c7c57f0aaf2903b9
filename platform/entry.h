// The entry of a desktop program. The platform owns the system's entry point (its name
// and arguments differ from system to system) and calls `applicationMain`, which the
// program defines, with the command line.
#pragma once

#include <string>

// The program's own entry. `commandLine` is the text after the program's name: as the
// system hands it where it has one command line, otherwise the arguments joined by
// single blanks. The result is the process's exit code.
int applicationMain(const std::wstring& commandLine);
