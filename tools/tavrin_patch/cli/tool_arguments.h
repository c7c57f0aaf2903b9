// The tool's command-line conventions: a table of commands, each with its usage and
// help text; `--help` or `-h` anywhere prints help on standard output with status 0;
// `--version` before a command prints the version; a usage error goes to standard error
// with status 2.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/tavrin_patch/cli/tool_result.h"

constexpr int USAGE_ERROR = 2;

// One subcommand of the tool.
struct ToolCommand {
    const char* name;
    const char* usage;    // the arguments after the command's name
    const char* summary;  // one line for the tool's overview
    const char* details;  // the options, one per line, for the command's help
    int (*run)(int argc, char** argv);
};

// Runs the command line against the table: help, version, or the named command.
int runTool(const std::vector<ToolCommand>& commands, int argc, char** argv);

// Prints "tavrin-patch: <problem>" and the usage of the running command (before one
// runs, of the whole tool) to standard error and returns USAGE_ERROR.
int usageError(const std::string& problem);

// Prints "tavrin-patch: <message>" of a failure that ends a command to standard error
// and gives the command's exit status, 1.
int commandFailed(const ToolError& error);

// The words after the command's name split into positional ones and options;
// `takesValue` names the options followed by a value, `flags` those without one.
struct Arguments {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;
    std::string error;
};
Arguments splitArguments(int argc, char** argv, const std::vector<std::string>& takesValue,
                         const std::vector<std::string>& flags);
