/*
 * Takes two file names from the command line, has generateKeyPair write the new pair there and
 * reports the outcome. The bare public key goes to standard output, so that a script can capture
 * it, and the message for the operator to standard error. Bad arguments end in usageError, a
 * failure to make or write the keys in commandFailed.
 */
#include "tools/tavrin_patch/signing/keygen_command.h"

#include <cstdio>

#include "tools/tavrin_patch/signing/keys.h"

namespace {

int keygenCommand(int argc, char** argv) {
    Arguments args = splitArguments(argc, argv, {}, {});
    if (!args.error.empty()) {
        return usageError(args.error);
    }
    if (args.positional.size() != 2) {
        return usageError("keygen takes a private and a public key file");
    }
    // The order of the names matters: the first becomes the private key file, the second the
    // public one.
    const ToolResult<PublicKey> created = generateKeyPair(args.positional[0], args.positional[1]);
    if (!created) {
        return commandFailed(created.error());
    }
    const PublicKey& key = *created;
    // The public key on standard output, ready for the launcher's build setting.
    std::printf("%s\n", key.base64().c_str());
    std::fprintf(stderr,
                 "Wrote the private key %s (keep it off the update server) and the public key "
                 "%s, key id %s.\n",
                 args.positional[0].c_str(), args.positional[1].c_str(), key.id().c_str());
    return 0;
}

}  // namespace

const ToolCommand KEYGEN_COMMAND = {
    "keygen",
    "<private-key-file> <public-key-file>",
    "make the Ed25519 key pair that signs published trees",
    "The private key file is readable by its owner only; existing files are never\n"
    "overwritten. The public key's line goes to standard output, ready for the\n"
    "launcher's TAVRIN_UPDATE_PUBLIC_KEY build setting.\n",
    keygenCommand,
};
