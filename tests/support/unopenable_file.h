// A file-system entry that exists but cannot be opened for reading, by any user
// including the administrator, and without blocking the opener.
#pragma once

#include <filesystem>

// Creates such an entry at `path` (a bound local socket whose descriptor is closed
// again). Throws std::runtime_error when the system refuses.
void createUnopenableFile(const std::filesystem::path& path);
