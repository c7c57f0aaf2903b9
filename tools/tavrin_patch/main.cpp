// tavrin-patch: publish a game directory as an update server tree, or bring a game
// directory up to date from an update server.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/http_transfer.h"
#include "platform/system.h"
#include "tools/tavrin_patch/publish.h"
#include "tools/tavrin_patch/tool_arguments.h"
#include "tools/tavrin_patch/update_command.h"
#include "update/installed_version.h"

namespace {

// A positive decimal number, or nothing.
std::optional<std::int32_t> positiveNumber(const std::string& text) {
    std::int32_t value = parseIntOrZero(text);
    if (value <= 0 || std::to_string(value) != text) {
        return std::nullopt;
    }
    return value;
}

int publishCommand(int argc, char** argv) {
    Arguments args =
        splitArguments(argc, argv, {"--version", "--news", "--launcher", "--launcher-version"}, {});
    if (!args.error.empty()) {
        return usageError(args.error);
    }
    if (args.positional.size() != 2) {
        return usageError("publish takes a game directory and a server root");
    }
    PublishOptions options;
    options.gameDir = args.positional[0];
    options.serverRoot = args.positional[1];
    bool launcherVersionGiven = false;
    for (const auto& [name, value] : args.options) {
        if (name == "--news") {
            options.newsFile = value;
        } else if (name == "--launcher") {
            options.launcherFile = value;
        } else {
            std::optional<std::int32_t> number = positiveNumber(value);
            if (!number) {
                return usageError(name + " takes a positive number");
            }
            (name == "--version" ? options.version : options.launcherVersion) = *number;
            launcherVersionGiven |= name == "--launcher-version";
        }
    }
    if (options.version == 0) {
        return usageError("publish needs --version");
    }
    if (options.launcherFile.has_value() != launcherVersionGiven) {
        return usageError("--launcher and --launcher-version go together");
    }
    if (std::optional<std::string> failure = publish(options)) {
        std::fprintf(stderr, "tavrin-patch: %s\n", failure->c_str());
        return 1;
    }
    std::fprintf(stderr, "Published version %d to %s\n", options.version,
                 options.serverRoot.string().c_str());
    return 0;
}

int updateCommand(int argc, char** argv) {
    HttpTransfer::initialise();
    Arguments args =
        splitArguments(argc, argv, {"--server", "--on-problems"}, {"--full-check", "--json"});
    if (!args.error.empty()) {
        return usageError(args.error);
    }
    if (args.positional.size() != 1) {
        return usageError("update takes one game directory");
    }
    UpdateCommandOptions options;
    for (const auto& [name, value] : args.options) {
        if (name == "--server") {
            options.server = value;
        } else if (name == "--full-check") {
            options.fullCheck = FullCheck::Yes;
        } else if (name == "--json") {
            options.output = OutputFormat::Json;
        } else if (value == "stop" || value == "continue") {
            options.onProblems = value == "stop" ? OnProblems::Stop : OnProblems::Continue;
        } else {
            return usageError("--on-problems takes stop or continue");
        }
    }
    if (options.server.empty()) {
        return usageError("update needs --server");
    }
    std::filesystem::path gameDir = std::filesystem::absolute(args.positional[0]);
    if (!std::filesystem::is_directory(gameDir)) {
        return usageError("not a directory: " + gameDir.string());
    }
    options.gameDir = platform::fromNativePath(gameDir.lexically_normal().string());
    while (options.gameDir.size() > 1 && options.gameDir.back() == L'/') {
        options.gameDir.pop_back();
    }
    return runUpdateCommand(options);
}

const std::vector<ToolCommand> COMMANDS = {
    {"publish",
     "<game-dir> <server-root> --version N\n"
     "                            [--news FILE] [--launcher FILE --launcher-version V]",
     "turn a game directory into an update server tree under <server-root>/patch/",
     "  --version N           the game version to publish (a positive number)\n"
     "  --news FILE           publish FILE as the launcher's news\n"
     "  --launcher FILE       publish FILE as the new launcher\n"
     "  --launcher-version V  the version of that launcher, in hundredths (101 is 1.01)\n",
     publishCommand},
    {"update",
     "<game-dir> --server ADDRESS\n"
     "                           [--full-check] [--on-problems stop|continue] [--json]",
     "bring a game directory up to date from an update server",
     "  --server ADDRESS          the update server: host, host:port, or an http:// or\n"
     "                            https:// address\n"
     "  --full-check              check every file, also when the version is current\n"
     "  --on-problems stop|continue\n"
     "                            the answer to a problem report (default stop)\n"
     "  --json                    one JSON object per line on standard output instead of\n"
     "                            progress on standard error\n"
     "\nExit status: 0 when the installation is current, otherwise the final state (8 to\n"
     "12); 2 for a usage error. NO_COLOR, or an output that is not a terminal, gives plain\n"
     "progress lines instead of a bar.\n",
     updateCommand},
};

}  // namespace

int main(int argc, char** argv) {
    return runTool(COMMANDS, argc, argv);
}
