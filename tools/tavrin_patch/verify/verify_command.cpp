/*
 * Turns the command line into VerifyOptions, runs the whole check, and only then prints what it
 * found. Problems go to standard output and counts to standard error, so the list can be piped on
 * by itself. Arguments that cannot be used end in a usage error before the tree is read.
 */
#include "tools/tavrin_patch/verify/verify_command.h"

#include <cstdio>
#include <optional>
#include <string>

#include "network/http_transfer.h"
#include "tools/tavrin_patch/signing/key_options.h"
#include "tools/tavrin_patch/verify/verify.h"
#include "update/format/decimal_number.h"

namespace {

// Prints every problem of the tree and of its mirrors on standard output and the count
// of each on standard error; true when nothing is wrong.
bool printReport(const VerifyReport& report) {
    for (const std::string& problem : report.problems) {
        std::printf("%s\n", problem.c_str());
    }
    // The version is 0 here when none could be named, and then no files were checked.
    std::fprintf(stderr, "Version %d: %zu files checked, %zu problems\n", report.version,
                 report.filesChecked, report.problems.size());
    bool mirrorsAgree = true;
    for (const MirrorReport& mirror : report.mirrors) {
        for (const std::string& problem : mirror.problems) {
            std::printf("mirror %s: %s\n", mirror.address.c_str(), problem.c_str());
        }
        std::fprintf(stderr, "Mirror %s: %zu files checked, %zu problems\n", mirror.address.c_str(),
                     mirror.filesChecked, mirror.problems.size());
        // Starts true, so a tree without mirrors is judged by its own problems alone. With two
        // mirrors, one problem in the first keeps this false whatever the second holds, though the
        // loop still prints both.
        mirrorsAgree = mirrorsAgree && mirror.problems.empty();
    }
    return report.problems.empty() && mirrorsAgree;
}

int verifyCommand(int argc, char** argv) {
    // Needed for a directory too, since its mirror list may name addresses to fetch from.
    HttpTransfer::initialise();
    Arguments args = splitArguments(argc, argv, {"--version", "--public-key"}, {});
    if (!args.error.empty()) {
        return usageError(args.error);
    }
    if (args.positional.size() != 1) {
        return usageError("verify takes one server root or address");
    }
    VerifyOptions options;
    options.tree = args.positional[0];
    // Each --public-key adds to the trusted keys, while --version overwrites the one value.
    // Without --version the field stays empty and the manifest's version is checked.
    for (const auto& [name, value] : args.options) {
        if (name == "--public-key") {
            if (const ToolStatus added = addPublicKey(value, options.trustedKeys); !added) {
                return usageError(added.error().message);
            }
        } else if (std::optional<std::int32_t> number = parsePositiveNumber(value)) {
            options.version = *number;
        } else {
            // Whatever is not --public-key ends up in the number branch, so a new option needs a
            // branch of its own above it, or its value would be read as a version.
            return usageError("--version takes a positive number");
        }
    }
    return printReport(verifyTree(options)) ? 0 : 1;
}

}  // namespace

// A const at namespace scope is local to its source file by default; the extern declaration in the
// included header is what lets other files link to this one. The values are matched to
// ToolCommand's fields by position, so their order matters.
const ToolCommand VERIFY_COMMAND = {
    "verify",
    "<server-root-or-address> [--version N] [--public-key FILE [--public-key FILE]]",
    "check a published tree as a client would and list every problem",
    "  --version N        the version to check (default: the manifest's current one)\n"
    "  --public-key FILE  also check the signatures against this key (up to two keys)\n"
    "\nEach mirror patch/mirrors.txt names is checked the same way and must hold the\n"
    "same manifest and file list; its problems are listed as \"mirror ADDRESS: ...\".\n"
    "\nExit status: 0 when nothing is wrong, 1 when a problem was found.\n",
    verifyCommand,
};
