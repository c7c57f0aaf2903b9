// Runs a real program from a test and collects what it printed and how it ended.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// What the program printed is taken as text: its line ends are "\n" on every system.
struct ChildResult {
    int exitCode = -1;   // -1 when the program did not end normally or in time
    std::string output;  // standard output
    std::string errors;  // standard error
};

// Runs `program` with `arguments` in `directory` (the current one when empty), with the
// test's environment plus `environment`, and waits for it up to `limit`; a program
// still running then is killed.
ChildResult runChild(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment = {},
                     const std::filesystem::path& directory = {},
                     std::chrono::seconds limit = std::chrono::seconds(120));

// This process's environment with `extra` added or replacing variables, as UTF-8
// "NAME=value" texts, and the null-terminated pointer list a spawn call takes.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& extra);
std::vector<char*> pointersOf(std::vector<std::string>& texts);

// A program or library built with the tests (in the build directory named by
// TAVRIN_TEST_BIN); a program's name is given without the system's suffix (".exe").
std::filesystem::path builtProgram(const std::string& relative);
