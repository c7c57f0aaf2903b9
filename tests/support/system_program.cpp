#include "tests/support/system_program.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

// Looks through three fixed system folders and then the PATH entries in order, so a fixed folder
// wins over PATH. The first regular file of that name, also one reached through a link, is the
// result.
std::optional<fs::path> systemProgram(const std::string& name) {
    std::vector<std::string> folders = {"/usr/sbin", "/usr/local/sbin", "/sbin"};
    std::istringstream path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
    for (std::string folder; std::getline(path, folder, ':');) {
        folders.push_back(folder);
    }
    for (const std::string& folder : folders) {
        if (fs::is_regular_file(fs::path(folder) / name)) {
            return fs::path(folder) / name;
        }
    }
    return std::nullopt;
}
