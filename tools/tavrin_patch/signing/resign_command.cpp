/*
 * Turns the command line into ResignOptions, calls resign and names the version it signed. The one
 * positional argument is the server root; the options are handed in the order given to
 * takeSigningKey and takeExpiry.
 */
#include "tools/tavrin_patch/signing/resign_command.h"

#include <cstdio>
#include <optional>

#include "tools/tavrin_patch/signing/key_options.h"
#include "tools/tavrin_patch/signing/resign.h"

namespace {

int resignCommand(int argc, char** argv) {
    Arguments args = splitArguments(argc, argv, {"--sign-key", "--expires"}, {});
    if (!args.error.empty()) {
        return usageError(args.error);
    }
    if (args.positional.size() != 1) {
        return usageError("resign takes a server root");
    }
    ResignOptions options;
    options.serverRoot = args.positional[0];
    for (const auto& [name, value] : args.options) {
        // Just two options are accepted above, so whatever is not --sign-key is --expires; a third
        // would need a branch of its own. An empty status means the value was taken, any other
        // ends the command. Without --expires, expiresAt keeps its 0.
        const std::optional<int> status = name == "--sign-key"
                                              ? takeSigningKey(options.signingKeys, value)
                                              : takeExpiry(options.expiresAt, value);
        if (status) {
            return *status;
        }
    }
    // resign refuses this too, but testing here makes it a usage error instead of a failed
    // command.
    if (options.signingKeys.empty()) {
        return usageError("resign needs --sign-key");
    }
    const ToolResult<std::int32_t> version = resign(options);
    if (!version) {
        return commandFailed(version.error());
    }
    std::fprintf(stderr, "Signed version %d again\n", *version);
    return 0;
}

}  // namespace

const ToolCommand RESIGN_COMMAND = {
    "resign",
    "<server-root> --sign-key FILE [--sign-key FILE] [--expires DURATION]",
    "sign the current version again, with a new expiry or none",
    "  --sign-key FILE     the private key that signs (given twice while keys are rotated)\n"
    "  --expires DURATION  the manifest expires after DURATION days (30d) or hours (12h);\n"
    "                      without it, it does not expire\n"
    "\nOnly the manifest and the signature files change; nothing is published anew.\n",
    resignCommand,
};
