// Finding the programs tests run beside the launcher (servers, proxies, peer tools).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// A program found in the usual system folders (servers live in sbin folders, which a
// user's PATH may lack) or on PATH.
std::optional<std::filesystem::path> systemProgram(const std::string& name);
