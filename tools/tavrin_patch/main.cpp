// tavrin-patch: publish a game directory as an update server tree, check or prune such
// a tree, or bring a game directory up to date from an update server; make the key pair
// that signs a tree.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "network/http_transfer.h"
#include "platform/system.h"
#include "tools/tavrin_patch/keys.h"
#include "tools/tavrin_patch/prune.h"
#include "tools/tavrin_patch/publish.h"
#include "tools/tavrin_patch/resign.h"
#include "tools/tavrin_patch/signed_tree.h"
#include "tools/tavrin_patch/tool_arguments.h"
#include "tools/tavrin_patch/update_command.h"
#include "tools/tavrin_patch/verify.h"
#include "update/format/decimal_number.h"
#include "update/game_dir/rate_setting.h"

namespace {

// What a bandwidth limit must look like, after the name of where it came from.
constexpr const char* RATE_FORM =
    "takes bytes a second, such as 2M (K, M or G for units of 1024), at least 64K";

// Prints a failure that ends a command and gives the command's exit status.
int failed(const ToolError& error) {
    std::fprintf(stderr, "tavrin-patch: %s\n", error.message.c_str());
    return 1;
}

double percentOf(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 100.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// What a player on the previous version downloads, per changed file and in total, so
// that a file layout that defeats chunking shows before players meet it.
void printDownloads(const PublishSummary& summary) {
    std::uint64_t bytes = 0;
    std::uint64_t copies = 0;
    for (const DownloadEstimate& file : summary.changedFiles) {
        bytes += file.bytes;
        copies += file.copyBytes;
        std::fprintf(
            stderr, "From version %d: %s, %llu of %llu bytes (%.1f %%)%s\n",
            summary.previousVersion, file.path.c_str(), static_cast<unsigned long long>(file.bytes),
            static_cast<unsigned long long>(file.copyBytes), percentOf(file.bytes, file.copyBytes),
            file.fromChunks ? "" : ", the whole copy (no chunks of it to reuse)");
    }
    if (!summary.changedFiles.empty()) {
        std::fprintf(stderr,
                     "From version %d a player downloads %llu of %llu bytes of changed copies "
                     "(%.1f %%)\n",
                     summary.previousVersion, static_cast<unsigned long long>(bytes),
                     static_cast<unsigned long long>(copies), percentOf(bytes, copies));
    }
}

void printSummary(const PublishOptions& options, const PublishSummary& summary) {
    std::fprintf(stderr, "Published version %d to %s: %zu files compressed", summary.version,
                 options.serverRoot.string().c_str(), summary.compressedFiles);
    if (summary.previousVersion > 0) {
        std::fprintf(stderr, ", %zu shared with version %d", summary.sharedFiles,
                     summary.previousVersion);
    }
    std::fprintf(stderr, ", %llu bytes of new copies\n",
                 static_cast<unsigned long long>(summary.bytesWritten));
    for (const std::string& path : summary.oversizeFiles) {
        std::fprintf(stderr,
                     "Note: %s is 2 GiB or larger; launchers older than this one cannot update "
                     "it.\n",
                     path.c_str());
    }
    printDownloads(summary);
}

// Takes one publish option into `options`; the exit status that ends the command when
// the option cannot be taken.
// Loads the private key file `path` into `keys`; the exit status that ends the command
// when it cannot.
std::optional<int> takeSigningKey(std::vector<SigningKey>& keys, const std::string& path) {
    ToolResult<SigningKey> key = loadSigningKey(path);
    if (!key) {
        return failed(key.error());
    }
    if (keys.size() == MAX_TRUSTED_KEYS) {
        return usageError("at most two --sign-key files");
    }
    keys.push_back(*key);
    return std::nullopt;
}

// The second an `--expires` duration from now ends at; the exit status that ends the
// command when the duration is not one.
std::optional<int> takeExpiry(std::int64_t& expiresAt, const std::string& value) {
    const std::optional<std::int64_t> duration = parseExpiryDuration(value);
    if (!duration) {
        return usageError("--expires takes a number of days or hours, such as 30d or 12h");
    }
    expiresAt = platform::wallClockMs() / 1000 + *duration;
    return std::nullopt;
}

std::optional<int> takePublishOption(PublishOptions& options, const std::string& name,
                                     const std::string& value) {
    if (name == "--news") {
        options.newsFile = value;
    } else if (name == "--mirrors") {
        options.mirrorsFile = value;
    } else if (name == "--launcher") {
        options.launcherFile = value;
    } else if (name == "--sign-key") {
        return takeSigningKey(options.signingKeys, value);
    } else if (name == "--expires") {
        return takeExpiry(options.expiresAt, value);
    } else if (const std::optional<std::int32_t> number = parsePositiveNumber(value); !number) {
        return usageError(name + " takes a positive number");
    } else if (name == "--version") {
        options.version = *number;
    } else if (name == "--jobs") {
        options.jobs = static_cast<unsigned>(*number);
    } else {
        options.launcherVersion = *number;
    }
    return std::nullopt;
}

int publishCommand(int argc, char** argv) {
    Arguments args = splitArguments(argc, argv,
                                    {"--version", "--news", "--mirrors", "--launcher",
                                     "--launcher-version", "--jobs", "--sign-key", "--expires"},
                                    {});
    if (!args.error.empty()) {
        return usageError(args.error);
    }
    if (args.positional.size() != 2) {
        return usageError("publish takes a game directory and a server root");
    }
    PublishOptions options;
    options.gameDir = args.positional[0];
    options.serverRoot = args.positional[1];
    for (const auto& [name, value] : args.options) {
        if (const std::optional<int> status = takePublishOption(options, name, value)) {
            return *status;
        }
    }
    // A launcher version is positive once given.
    if (options.launcherFile.has_value() != (options.launcherVersion > 0)) {
        return usageError("--launcher and --launcher-version go together");
    }
    if (options.expiresAt != 0 && options.signingKeys.empty()) {
        return usageError("--expires needs --sign-key");
    }
    const ToolResult<PublishSummary> summary = publish(options);
    if (!summary) {
        return failed(summary.error());
    }
    printSummary(options, *summary);
    return 0;
}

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
        const std::optional<int> status = name == "--sign-key"
                                              ? takeSigningKey(options.signingKeys, value)
                                              : takeExpiry(options.expiresAt, value);
        if (status) {
            return *status;
        }
    }
    if (options.signingKeys.empty()) {
        return usageError("resign needs --sign-key");
    }
    const ToolResult<std::int32_t> version = resign(options);
    if (!version) {
        return failed(version.error());
    }
    std::fprintf(stderr, "Signed version %d again\n", *version);
    return 0;
}

int keygenCommand(int argc, char** argv) {
    Arguments args = splitArguments(argc, argv, {}, {});
    if (!args.error.empty()) {
        return usageError(args.error);
    }
    if (args.positional.size() != 2) {
        return usageError("keygen takes a private and a public key file");
    }
    const ToolResult<PublicKey> created = generateKeyPair(args.positional[0], args.positional[1]);
    if (!created) {
        return failed(created.error());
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

// Adds the key in the public key file `path` to `keys`.
ToolStatus addPublicKey(const std::string& path, TrustedKeys& keys) {
    const ToolResult<PublicKey> key = readPublicKeyFile(path);
    if (!key) {
        return key.error();
    }
    if (keys.size() == MAX_TRUSTED_KEYS) {
        return ToolError{"at most two --public-key files"};
    }
    keys.push_back(*key);
    return Done{};
}

// Takes one update option into `options`; the exit status that ends the command when
// the option cannot be taken.
std::optional<int> takeUpdateOption(UpdateCommandOptions& options, const std::string& name,
                                    const std::string& value) {
    if (name == "--server") {
        options.server = value;
    } else if (name == "--full-check") {
        options.fullCheck = FullCheck::Yes;
    } else if (name == "--json") {
        options.output = OutputFormat::Json;
    } else if (name == "--log") {
        options.logFile = platform::fromNativePath(std::filesystem::absolute(value).string());
    } else if (name == "--public-key") {
        if (const ToolStatus added = addPublicKey(value, options.trustedKeys); !added) {
            return usageError(added.error().message);
        }
    } else if (name == "--connections") {
        const std::optional<std::int32_t> count = parsePositiveNumber(value);
        if (!count || *count > MAX_CONNECTIONS) {
            return usageError("--connections takes a number from 1 to " +
                              std::to_string(MAX_CONNECTIONS));
        }
        options.connections = *count;
    } else if (name == "--limit-rate") {
        options.limitRate = parseRateLimit(value);
        if (!options.limitRate) {
            return usageError(std::string("--limit-rate ") + RATE_FORM);
        }
    } else if (value == "stop" || value == "continue") {
        options.onProblems = value == "stop" ? OnProblems::Stop : OnProblems::Continue;
    } else {
        return usageError("--on-problems takes stop or continue");
    }
    return std::nullopt;
}

// Without --limit-rate, TAVRIN_LIMIT_RATE gives the limit; a value that is not a rate is
// as much a usage error as a bad flag.
std::optional<int> takeRateFromEnvironment(UpdateCommandOptions& options) {
    if (options.limitRate) {
        return std::nullopt;
    }
    if (const std::optional<std::string> text = rateFromEnvironment()) {
        options.limitRate = parseRateLimit(*text);
        if (!options.limitRate) {
            return usageError(std::string(LIMIT_RATE_VARIABLE) + " " + RATE_FORM);
        }
    }
    return std::nullopt;
}

int updateCommand(int argc, char** argv) {
    HttpTransfer::initialise();
    Arguments args = splitArguments(
        argc, argv,
        {"--server", "--on-problems", "--public-key", "--connections", "--limit-rate", "--log"},
        {"--full-check", "--json"});
    if (!args.error.empty()) {
        return usageError(args.error);
    }
    if (args.positional.size() != 1) {
        return usageError("update takes one game directory");
    }
    UpdateCommandOptions options;
    for (const auto& [name, value] : args.options) {
        if (const std::optional<int> status = takeUpdateOption(options, name, value)) {
            return *status;
        }
    }
    if (options.server.empty()) {
        return usageError("update needs --server");
    }
    if (const std::optional<int> status = takeRateFromEnvironment(options)) {
        return *status;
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

int verifyCommand(int argc, char** argv) {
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
    for (const auto& [name, value] : args.options) {
        if (name == "--public-key") {
            if (const ToolStatus added = addPublicKey(value, options.trustedKeys); !added) {
                return usageError(added.error().message);
            }
        } else if (std::optional<std::int32_t> number = parsePositiveNumber(value)) {
            options.version = *number;
        } else {
            return usageError("--version takes a positive number");
        }
    }
    VerifyReport report = verifyTree(options);
    for (const std::string& problem : report.problems) {
        std::printf("%s\n", problem.c_str());
    }
    std::fprintf(stderr, "Version %d: %zu files checked, %zu problems\n", report.version,
                 report.filesChecked, report.problems.size());
    bool mirrorsAgree = true;
    for (const MirrorReport& mirror : report.mirrors) {
        for (const std::string& problem : mirror.problems) {
            std::printf("mirror %s: %s\n", mirror.address.c_str(), problem.c_str());
        }
        std::fprintf(stderr, "Mirror %s: %zu files checked, %zu problems\n", mirror.address.c_str(),
                     mirror.filesChecked, mirror.problems.size());
        mirrorsAgree = mirrorsAgree && mirror.problems.empty();
    }
    return report.problems.empty() && mirrorsAgree ? 0 : 1;
}

int pruneCommand(int argc, char** argv) {
    Arguments args = splitArguments(argc, argv, {"--keep"}, {});
    if (!args.error.empty()) {
        return usageError(args.error);
    }
    if (args.positional.size() != 1 || args.options.size() != 1) {
        return usageError("prune takes a server root and --keep N");
    }
    std::optional<std::int32_t> keep = parsePositiveNumber(args.options[0].second);
    if (!keep) {
        return usageError("--keep takes a positive number");
    }
    const ToolResult<PruneResult> result =
        prune(args.positional[0], *keep,
              [](std::int32_t version) { std::fprintf(stderr, "Removed version %d\n", version); });
    if (!result) {
        return failed(result.error());
    }
    return 0;
}

const std::vector<ToolCommand> COMMANDS = {
    {"publish",
     "<game-dir> <server-root> [--version N] [--jobs N]\n"
     "                            [--news FILE] [--launcher FILE --launcher-version V]\n"
     "                            [--mirrors FILE]\n"
     "                            [--sign-key PRIVATE-KEY-FILE [--sign-key FILE]]\n"
     "                            [--expires DURATION]",
     "turn a game directory into an update server tree under <server-root>/patch/",
     "  --version N           the game version to publish (a positive number); without it\n"
     "                        the published version plus one, or 1 for a new tree\n"
     "  --jobs N              files compressed at once (default: one per processor)\n"
     "  --news FILE           publish FILE as the launcher's news\n"
     "  --mirrors FILE        publish FILE as the list of mirrors: other servers holding\n"
     "                        the same tree, one address a line, # starts a comment\n"
     "  --launcher FILE       publish FILE as the new launcher\n"
     "  --launcher-version V  the version of that launcher, in hundredths (101 is 1.01)\n"
     "  --sign-key FILE       sign the manifest, the file list, the mirrors and the news\n"
     "                        with this private key (given twice while keys are rotated)\n"
     "  --expires DURATION    the signed manifest expires after DURATION days (30d) or\n"
     "                        hours (12h); refresh it with resign before then\n"
     "\nFiles unchanged since the previous version share its compressed copies.\n",
     publishCommand},
    {"resign", "<server-root> --sign-key FILE [--sign-key FILE] [--expires DURATION]",
     "sign the current version again, with a new expiry or none",
     "  --sign-key FILE     the private key that signs (given twice while keys are rotated)\n"
     "  --expires DURATION  the manifest expires after DURATION days (30d) or hours (12h);\n"
     "                      without it, it does not expire\n"
     "\nOnly the manifest and the signature files change; nothing is published anew.\n",
     resignCommand},
    {"update",
     "<game-dir> --server ADDRESS\n"
     "                           [--full-check] [--on-problems stop|continue] [--json]\n"
     "                           [--public-key FILE [--public-key FILE]] [--connections N]\n"
     "                           [--limit-rate RATE] [--log FILE]",
     "bring a game directory up to date from an update server",
     "  --server ADDRESS          the update server: host, host:port, or an http:// or\n"
     "                            https:// address\n"
     "  --full-check              check every file, also when the version is current\n"
     "  --on-problems stop|continue\n"
     "                            the answer to a problem report (default stop)\n"
     "  --json                    one JSON object per line on standard output instead of\n"
     "                            progress on standard error\n"
     "  --public-key FILE         trust this key: the manifest and the file list must be\n"
     "                            signed by it (up to two keys)\n"
     "  --connections N           files downloaded at once, 1 to 32 (default: the\n"
     "                            TAVRIN_CONNECTIONS environment variable, else 8)\n"
     "  --limit-rate RATE         bytes a second over all downloads together, with K, M\n"
     "                            or G for units of 1024 (2M; at least 64K; default: the\n"
     "                            TAVRIN_LIMIT_RATE environment variable, else the\n"
     "                            limit_rate setting of the game directory, else none)\n"
     "  --log FILE                append what the run does to FILE, a log for support\n"
     "\nExit status: 0 when the installation is current, otherwise the final state (8 to\n"
     "12); 130 when Ctrl+C or SIGTERM stopped the run (downloads are kept for the next\n"
     "run); 2 for a usage error. NO_COLOR, or an output that is not a terminal, gives plain\n"
     "progress lines instead of a bar.\n",
     updateCommand},
    {"keygen", "<private-key-file> <public-key-file>",
     "make the Ed25519 key pair that signs published trees",
     "The private key file is readable by its owner only; existing files are never\n"
     "overwritten. The public key's line goes to standard output, ready for the\n"
     "launcher's TAVRIN_UPDATE_PUBLIC_KEY build setting.\n",
     keygenCommand},
    {"verify", "<server-root-or-address> [--version N] [--public-key FILE [--public-key FILE]]",
     "check a published tree as a client would and list every problem",
     "  --version N        the version to check (default: the manifest's current one)\n"
     "  --public-key FILE  also check the signatures against this key (up to two keys)\n"
     "\nEach mirror patch/mirrors.txt names is checked the same way and must hold the\n"
     "same manifest and file list; its problems are listed as \"mirror ADDRESS: ...\".\n"
     "\nExit status: 0 when nothing is wrong, 1 when a problem was found.\n",
     verifyCommand},
    {"prune", "<server-root> --keep N", "remove old version folders of a published tree",
     "  --keep N  the versions kept, the current one among them\n"
     "\nOnly folders named by a version number go; the current version never does.\n",
     pruneCommand},
};
}  // namespace

int main(int argc, char** argv) {
    return runTool(COMMANDS, argc, argv);
}
