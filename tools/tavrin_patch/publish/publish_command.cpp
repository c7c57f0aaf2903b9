/*
 * Reads the arguments of a publish into PublishOptions, runs publish with them and reports the
 * outcome. Control enters through PUBLISH_COMMAND, whose last field is publishCommand: it splits
 * the arguments, hands the options one by one to takePublishOption, checks the ones that depend on
 * each other and only then calls publish. The summary that comes back goes through printSummary
 * and printDownloads to stderr. A fault in the arguments ends in usageError, a failed publish in
 * commandFailed.
 */
#include "tools/tavrin_patch/publish/publish_command.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tools/tavrin_patch/publish/publish.h"
#include "tools/tavrin_patch/signing/key_options.h"
#include "update/format/decimal_number.h"

namespace {

// The division is done in double so that the fraction survives: 25 of 200 bytes gives 12.5. A
// whole of zero bytes counts as 100 percent, which keeps the division by zero out.
double percentOf(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 100.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// How much of what a player downloads the report names.
enum class ReportDetail { Summary, EveryFile };

// The changed files the summary names: those a player downloads most of.
constexpr std::size_t LARGEST_SHOWN = 5;

// The casts are there for %llu, because std::uint64_t is not unsigned long long on every platform.
void printDownload(const PublishSummary& summary, const DownloadEstimate& file) {
    std::fprintf(
        stderr, "From version %d: %s, %llu of %llu bytes (%.1f %%)%s\n", summary.previousVersion,
        file.path.c_str(), static_cast<unsigned long long>(file.bytes),
        static_cast<unsigned long long>(file.copyBytes), percentOf(file.bytes, file.copyBytes),
        file.fromChunks ? "" : ", the whole copy (no chunks of it to reuse)");
}

// What a player on the previous version downloads in total and of the files it
// downloads most of (of every changed file with `detail` EveryFile), so that a file
// layout that defeats chunking shows before players meet it.
void printDownloads(const PublishSummary& summary, ReportDetail detail) {
    // A copy, because the list may be sorted and cut below while the caller's summary stays as the
    // build left it.
    std::vector<DownloadEstimate> files = summary.changedFiles;
    if (files.empty()) {
        return;
    }
    std::uint64_t bytes = 0;
    std::uint64_t copies = 0;
    // The totals are summed before the list is cut: with eight changed files the total line covers
    // all eight, though only five are named after it.
    for (const DownloadEstimate& file : files) {
        bytes += file.bytes;
        copies += file.copyBytes;
    }
    std::fprintf(stderr,
                 "From version %d a player downloads %llu of %llu bytes of %zu changed copies "
                 "(%.1f %%)\n",
                 summary.previousVersion, static_cast<unsigned long long>(bytes),
                 static_cast<unsigned long long>(copies), files.size(), percentOf(bytes, copies));
    // Five files or fewer are printed in the order they came, without the heading. With more, the
    // stable sort puts the largest downloads first and keeps files of equal size in their earlier
    // order.
    if (detail == ReportDetail::Summary && files.size() > LARGEST_SHOWN) {
        std::stable_sort(
            files.begin(), files.end(),
            [](const DownloadEstimate& a, const DownloadEstimate& b) { return a.bytes > b.bytes; });
        files.resize(LARGEST_SHOWN);
        std::fprintf(stderr, "The %zu largest downloads (every file with --verbose):\n",
                     LARGEST_SHOWN);
    }
    for (const DownloadEstimate& file : files) {
        printDownload(summary, file);
    }
}

void printSummary(const PublishOptions& options, const PublishSummary& summary,
                  ReportDetail detail) {
    // This call leaves its output line open; the one with the byte count below ends it, so
    // anything printed in between must not break the line.
    std::fprintf(stderr, "Published version %d to %s: %zu files compressed", summary.version,
                 options.serverRoot.string().c_str(), summary.compressedFiles);
    // On a first publish previousVersion is still 0 and there is nothing to share with, so this
    // part is left out.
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
    printDownloads(summary, detail);
}

// Takes one publish option into `options`; the exit status that ends the command when
// the option cannot be taken.
std::optional<int> takePublishOption(PublishOptions& options, const std::string& name,
                                     const std::string& value) {
    // Options whose value is a path or has its own parser are tested first, because whatever falls
    // through to parsePositiveNumber must be a number. A new option of that kind belongs above
    // that branch, or its value would be refused.
    if (name == "--news") {
        options.newsFile = value;
    } else if (name == "--mirrors") {
        options.mirrorsFile = value;
    } else if (name == "--launcher") {
        options.launcherFile = value;
    } else if (name == "--sign-key") {
        // The helper's result is passed straight on: a status ends the command, nullopt lets the
        // loop go on.
        return takeSigningKey(options.signingKeys, value);
    } else if (name == "--expires") {
        return takeExpiry(options.expiresAt, value);
    } else if (const std::optional<std::int32_t> number = parsePositiveNumber(value); !number) {
        // The number is declared in the condition, so it stays in scope for the branches below.
        // They can dereference it because this branch has already taken the failed parse.
        return usageError(name + " takes a positive number");
    } else if (name == "--version") {
        options.version = *number;
    } else if (name == "--jobs") {
        options.jobs = static_cast<unsigned>(*number);
    } else {
        // Of the names publishCommand accepts, only --launcher-version gets this far. Another
        // numeric option needs a branch of its own above, or its value would be stored as the
        // launcher version.
        options.launcherVersion = *number;
    }
    return std::nullopt;
}

int publishCommand(int argc, char** argv) {
    // The first list names the options that take a value, the second the flag that takes none. A
    // name added here also needs its branch in takePublishOption or in the loop below.
    Arguments args = splitArguments(argc, argv,
                                    {"--version", "--news", "--mirrors", "--launcher",
                                     "--launcher-version", "--jobs", "--sign-key", "--expires"},
                                    {"--verbose"});
    if (!args.error.empty()) {
        return usageError(args.error);
    }
    if (args.positional.size() != 2) {
        return usageError("publish takes a game directory and a server root");
    }
    PublishOptions options;
    options.gameDir = args.positional[0];
    options.serverRoot = args.positional[1];
    ReportDetail detail = ReportDetail::Summary;
    for (const auto& [name, value] : args.options) {
        // The flag concerns only the report, so it is settled here; passed on, it would be parsed
        // as a number and refused.
        if (name == "--verbose") {
            detail = ReportDetail::EveryFile;
            continue;
        }
        if (const std::optional<int> status = takePublishOption(options, name, value)) {
            return *status;
        }
    }
    // A launcher version is positive once given.
    if (options.launcherFile.has_value() != (options.launcherVersion > 0)) {
        // Refused both ways round: launcherVersion starts at 0, so a file without a version and a
        // version without a file each make the two sides differ.
        return usageError("--launcher and --launcher-version go together");
    }
    // Checked after the loop, not while taking --expires, because the key may come later on the
    // command line. An expiresAt of 0 means that no expiry was asked for.
    if (options.expiresAt != 0 && options.signingKeys.empty()) {
        return usageError("--expires needs --sign-key");
    }
    const ToolResult<PublishSummary> summary = publish(options);
    if (!summary) {
        return commandFailed(summary.error());
    }
    printSummary(options, *summary, detail);
    return 0;
}

}  // namespace

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const would otherwise be visible in this file alone. The option names in the usage and help text
// are written out by hand and must be kept in step with the lists in publishCommand.
const ToolCommand PUBLISH_COMMAND = {
    "publish",
    "<game-dir> <server-root> [--version N] [--jobs N]\n"
    "                            [--news FILE] [--launcher FILE --launcher-version V]\n"
    "                            [--mirrors FILE]\n"
    "                            [--sign-key PRIVATE-KEY-FILE [--sign-key FILE]]\n"
    "                            [--expires DURATION] [--verbose]",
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
    "  --verbose             report what a player downloads of every changed file, not\n"
    "                        only the total and the largest\n"
    "\nFiles unchanged since the previous version share its compressed copies. A version\n"
    "already published, or a lower one, is refused: version folders are cached for ever.\n",
    publishCommand,
};
