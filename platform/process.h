// Starting other programs and opening files or links; the process's own standing
// (current directory, elevation); shared libraries loaded at run time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// How a window that a started program or handler opens is first shown: the way the
// program itself chooses (Default), or shown normally (Normal). Systems without such a
// choice ignore it.
enum class ShowCommand { Default, Normal };

// Starts `file` without waiting for it, the way the desktop opens a file: an
// executable program runs with `parameters` (split at blanks into its arguments);
// any other file or a link goes to the desktop's default handler. True when the
// program or handler was started.
bool openWithDefaultAction(const std::wstring& file, const std::wstring& parameters,
                           ShowCommand show = ShowCommand::Default);

// Opens the web address `address` in the desktop's browser, without waiting for it.
// The address goes to the handler of web links only, never to the file system; the
// caller decides what may be opened. True when the handler was started.
bool openWebLink(const std::wstring& address);

enum class StartFailure {
    None,               // the program runs
    FileNotFound,       // there is no program at that path (its folder exists)
    ElevationRequired,  // the program may only be started with administrator rights
    Other,              // any other reason, a missing folder on the path too;
                        // `systemCode` tells which
};

struct StartResult {
    StartFailure failure = StartFailure::None;
    std::uint32_t systemCode = 0;  // the system's error number, 0 on success

    bool started() const { return failure == StartFailure::None; }
};

// Starts the program at `program` with `commandLine` (single-byte text; its first
// word is the program's name as the program sees it) in `workingDirectory`, with this
// process's environment, and does not wait for it. The program inherits no open files
// of this process beyond the standard streams.
StartResult startProgram(const std::wstring& program, const std::string& commandLine,
                         const std::wstring& workingDirectory);

// Splits a command line into arguments the way the Windows C runtime does: blanks and
// tabs separate arguments outside double quotes; a double quote starts or ends a
// quoted part, and two of them inside one stand for a literal quote; 2n backslashes
// before a double quote give n backslashes and the quote keeps its meaning, 2n + 1
// give n backslashes and a literal quote; other backslashes are literal. The first
// argument (the program's name) ends at the first blank or tab outside quotes and
// takes backslashes literally.
std::vector<std::string> splitCommandLine(const std::string& commandLine);

// Starts this program's own executable again with administrator rights and
// `parameters`, after asking the user as the system does. True once the new process
// runs with those rights; false, with nothing changed, when the user declines or the
// system cannot elevate. Blocks while the user is asked.
bool restartElevated(const std::wstring& parameters);

// Whether `restartElevated` can bring up an elevated program with a window here: false
// where no graphical way to ask for administrator rights, or no display for the new
// program, is available.
bool canRestartElevated();

// Whether this process runs with administrator rights.
bool isElevated();

// The process's current directory; empty when the system cannot tell.
std::wstring currentDirectory();

// A shared library loaded at run time. It stays loaded until the process ends.
class SharedLibrary {
public:
    // Loads the library file `name`, looked for in `directory` first and then where
    // the system looks for libraries. An empty handle when neither has it.
    static SharedLibrary load(const std::wstring& directory, const std::wstring& name);

    SharedLibrary() = default;
    bool loaded() const { return handle_ != nullptr; }

    // The address of the exported symbol `name`; null when it is not exported.
    void* findExport(const char* name) const;

private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

}  // namespace platform
