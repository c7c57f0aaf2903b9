// Command-line splitting by the rules of the Windows C runtime, so that a program
// started here sees the same arguments it would see there.
#include "platform/process.h"

namespace platform {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The program's name: quotes group and are dropped, backslashes are literal.
std::size_t readProgramName(const std::string& text, std::string& name) {
    bool quoted = false;
    std::size_t i = 0;
    for (; i < text.size() && (quoted || !isBlank(text[i])); ++i) {
        if (text[i] == '"') {
            quoted = !quoted;
        } else {
            name.push_back(text[i]);
        }
    }
    return i;
}

// One argument starting at `i`; returns the position after it.
std::size_t readArgument(const std::string& text, std::size_t i, std::string& argument) {
    bool quoted = false;
    while (true) {
        std::size_t backslashes = 0;
        while (i < text.size() && text[i] == '\\') {
            ++backslashes;
            ++i;
        }
        bool copy = true;
        if (i < text.size() && text[i] == '"') {
            if (backslashes % 2 == 0) {
                if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                    ++i;  // Two quotes inside a quoted part: one literal quote.
                } else {
                    copy = false;
                    quoted = !quoted;
                }
            }
            backslashes /= 2;
        }
        argument.append(backslashes, '\\');
        if (i >= text.size() || (!quoted && isBlank(text[i]))) {
            return i;
        }
        if (copy) {
            argument.push_back(text[i]);
        }
        ++i;
    }
}

}  // namespace

std::vector<std::string> splitCommandLine(const std::string& commandLine) {
    // Like the system, the text ends at its first NUL byte.
    const std::string text = commandLine.substr(0, commandLine.find('\0'));
    std::vector<std::string> arguments;
    if (text.empty()) {
        return arguments;
    }
    std::string name;
    std::size_t i = readProgramName(text, name);
    arguments.push_back(name);
    while (true) {
        while (i < text.size() && isBlank(text[i])) {
            ++i;
        }
        if (i >= text.size()) {
            return arguments;
        }
        std::string argument;
        i = readArgument(text, i, argument);
        arguments.push_back(argument);
    }
}

}  // namespace platform
