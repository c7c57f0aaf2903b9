/*
 * Provides the command-line form of prune: it checks the arguments, runs the removal and turns the
 * outcome into an exit code.
 */
#include "tools/tavrin_patch/publish/prune_command.h"

#include <cstdio>
#include <optional>

#include "tools/tavrin_patch/publish/prune.h"
#include "update/format/decimal_number.h"

namespace {

int pruneCommand(int argc, char** argv) {
    Arguments args = splitArguments(argc, argv, {"--keep"}, {});
    if (!args.error.empty()) {
        return usageError(args.error);
    }
    if (args.positional.size() != 1 || args.options.size() != 1) {
        return usageError("prune takes a server root and --keep N");
    }
    // --keep is the only option name given to splitArguments(), so with exactly one option present
    // the first entry is its value.
    std::optional<std::int32_t> keep = parsePositiveNumber(args.options[0].second);
    if (!keep) {
        return usageError("--keep takes a positive number");
    }
    // Each removal is printed as it happens, so the lines already shown stay true when a later
    // folder fails.
    const ToolResult<PruneResult> result =
        prune(args.positional[0], *keep,
              [](std::int32_t version) { std::fprintf(stderr, "Removed version %d\n", version); });
    if (!result) {
        return commandFailed(result.error());
    }
    return 0;
}

}  // namespace

const ToolCommand PRUNE_COMMAND = {
    "prune",
    "<server-root> --keep N",
    "remove old version folders of a published tree",
    "  --keep N  the versions kept, the current one among them\n"
    "\nOnly folders named by a version number go; the current version never does.\n",
    pruneCommand,
};
