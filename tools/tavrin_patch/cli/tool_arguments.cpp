/*
 * Picks a command from the table by the first argument, answers help and version requests itself,
 * and hands everything else to the command's own function. The table and the chosen command are
 * kept in file-level pointers, so that a usage error raised deep inside a command can still print
 * the right usage. A command can call splitArguments to sort its words into positional ones and
 * options.
 */
#include "tools/tavrin_patch/cli/tool_arguments.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const char* TOOL = "tavrin-patch";

// The commands of the running tool, and the one running, for usage errors raised
// inside a command.
const std::vector<ToolCommand>* commandTable = nullptr;
// Stays null until runTool has found a command; usageError then prints the usage of the whole
// tool.
const ToolCommand* runningCommand = nullptr;

std::string usageOf(const ToolCommand& command) {
    return std::string(TOOL) + " " + command.name + " " + command.usage;
}

std::string overview() {
    std::string text = "usage:";
    for (const ToolCommand& command : *commandTable) {
        // Only the first command finds the text still equal to "usage:"; later ones are indented
        // by seven spaces, the width of "usage: ", to line up under it.
        text += std::string(text == "usage:" ? " " : "       ") + usageOf(command) + "\n";
    }
    return text + "       " + TOOL + " --help | --version\n";
}

void printToolHelp() {
    std::string text = std::string(TOOL) +
                       " publishes a game directory as an update server tree and brings game\n"
                       "directories up to date from an update server.\n\ncommands:\n";
    for (const ToolCommand& command : *commandTable) {
        char line[160];
        // The buffer holds 159 characters and snprintf cuts the rest, newline included. With a
        // name of up to ten characters, a summary of up to 145 fits.
        std::snprintf(line, sizeof line, "  %-10s %s\n", command.name, command.summary);
        text += line;
    }
    text += "\n" + overview() + "\nRun '" + TOOL + " COMMAND --help' for a command's options.\n";
    std::fputs(text.c_str(), stdout);
}

void printCommandHelp(const ToolCommand& command) {
    std::printf("usage: %s\n\n%s\n\noptions:\n%s\n-h or --help prints this help.\n",
                usageOf(command).c_str(), command.summary, command.details);
}

// Looks at every word from `from` on, including one meant as an option's value.
bool asksForHelp(int argc, char** argv, int from) {
    for (int i = from; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

int usageError(const std::string& problem) {
    // Without a running command this reads the command table, so runTool must have set it before.
    const std::string usage =
        runningCommand ? "usage: " + usageOf(*runningCommand) + "\n" : overview();
    std::fprintf(stderr, "%s: %s\n%s", TOOL, problem.c_str(), usage.c_str());
    return USAGE_ERROR;
}

int commandFailed(const ToolError& error) {
    std::fprintf(stderr, "%s: %s\n", TOOL, error.message.c_str());
    return 1;
}

int runTool(const std::vector<ToolCommand>& commands, int argc, char** argv) {
    // Only the address is kept, so the caller's table must outlive the run.
    commandTable = &commands;
    if (argc < 2) {
        return usageError("no command given");
    }
    const std::string first = argv[1];
    if (first == "--help" || first == "-h") {
        printToolHelp();
        return 0;
    }
    if (first == "--version") {
        std::printf("%s %s\n", TOOL, TAVRIN_VERSION);
        return 0;
    }
    auto command = std::find_if(commands.begin(), commands.end(),
                                [&](const ToolCommand& c) { return first == c.name; });
    if (command == commands.end()) {
        return usageError("unknown command " + first);
    }
    // Checked before the command starts, so a request for help has no other effect, whatever else
    // the line holds.
    if (asksForHelp(argc, argv, 2)) {
        printCommandHelp(*command);
        return 0;
    }
    runningCommand = &*command;
    return command->run(argc, argv);
}

Arguments splitArguments(int argc, char** argv, const std::vector<std::string>& takesValue,
                         const std::vector<std::string>& flags) {
    Arguments result;
    for (int i = 2; i < argc; ++i) {
        std::string word = argv[i];
        // A word with a single dash, such as "-x", counts as positional, while a bare "--" ends up
        // as an unknown option.
        if (word.rfind("--", 0) != 0) {
            result.positional.push_back(word);
        } else if (std::find(flags.begin(), flags.end(), word) != flags.end()) {
            result.options.emplace_back(word, "");
        } else if (std::find(takesValue.begin(), takesValue.end(), word) == takesValue.end()) {
            // The loop goes on after an error, so with several the last one is reported.
            result.error = "unknown option " + word;
        } else if (i + 1 >= argc) {
            result.error = word + " needs a value";
        } else {
            // The next word is taken whatever it looks like, even with leading dashes, and is
            // skipped by the loop. If `--keep` takes a value, `--keep 3` gives the pair ("--keep",
            // "3"); a repeated option gives a second pair.
            result.options.emplace_back(word, argv[++i]);
        }
    }
    return result;
}
