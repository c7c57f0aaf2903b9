// Windows helpers the test process runners share: command lines the C runtime of
// the started program splits back into the same arguments, environment blocks,
// pipes and the job that ends programs with the test process.
#pragma once

#include <windows.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace test_support {

// The program's path and the arguments, each quoted where needed.
std::wstring commandLineOf(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments);

// This process's environment with `extra`, as the block CreateProcessW takes with
// CREATE_UNICODE_ENVIRONMENT.
std::wstring environmentBlock(const std::map<std::string, std::string>& extra);

// A pipe whose write end a started program inherits; the read end stays here.
struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
};
bool createInheritedPipe(Pipe& pipe);

// The null device, inheritable, for a standard stream that must stay quiet.
HANDLE openInheritedNullDevice();

enum class PipeState { Open, Ended };

// Moves what the pipe holds now into `sink` without waiting; Ended once every
// writer has closed it and it is empty.
PipeState drainAvailable(HANDLE pipe, std::string& sink);

// Puts the process into a job that ends it when the test process ends, also when
// the test process is killed.
void endWithTestProcess(HANDLE process);

}  // namespace test_support
