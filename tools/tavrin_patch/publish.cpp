/*
 * Builds a game version for an update server in a staging folder under patch/, then moves the
 * finished pieces into place. publish() checks the options, sets up the staging folder and hands
 * over to publishInto(), which reads the current manifest, picks the version number, has the
 * compressed copies built, and writes and signs the texts. Helpers report trouble by throwing
 * PublishError or filesystem_error, and publish() turns both into the message it returns. The
 * steps depend on their order: signatures cover texts that no longer change, and moves into the
 * live tree start only once the staging area is complete.
 */
#include "tools/tavrin_patch/publish.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "foundation/config_parser.h"
#include "tools/tavrin_patch/publish_error.h"
#include "tools/tavrin_patch/signed_tree.h"
#include "tools/tavrin_patch/version_build.h"
#include "update/checksums.h"
#include "update/installed_version.h"
#include "update/updater.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t BLOCK_SIZE = 65536;

// Streams take the path in the system's own form, also for names outside ASCII.
std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw PublishError("cannot read " + path.string());
    }
    std::string content;
    std::vector<char> buffer(BLOCK_SIZE);
    // The last read usually comes up short and makes the stream fail, yet its bytes count, hence
    // the gcount() test. A file of 70000 bytes gives 65536, then a failed read that still holds
    // 4464, then one with 0 that ends the loop.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        content.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    // A read error, unlike the end of the file, leaves the stream bad.
    if (in.bad()) {
        throw PublishError("cannot read " + path.string());
    }
    return content;
}

void writeWhole(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
    // The flush pushes buffered bytes out before the check; otherwise a full disk could show up
    // only in the destructor, where the error would be lost.
    if (!out.flush()) {
        throw PublishError("cannot write " + path.string());
    }
}

std::vector<SourceFile> gameFiles(const fs::path& gameDir) {
    if (!fs::is_directory(gameDir)) {
        throw PublishError("not a directory: " + gameDir.string());
    }
    std::vector<SourceFile> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(gameDir)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        // The path is relative to the game folder and has forward slashes on every platform, so
        // the names do not depend on where or on which system the tool runs.
        std::string relative = entry.path().lexically_relative(gameDir).generic_string();
        if (relative.find_first_of("\t\r\n") != std::string::npos) {
            throw PublishError("a file name with a tab or line break cannot be listed: " +
                               relative);
        }
        files.push_back({relative, entry.path(), entry.file_size()});
    }
    // Directory iteration has no specified order; sorting by path gives the same sequence for the
    // same set of files on each run.
    std::sort(files.begin(), files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    return files;
}

// What the current manifest says: the version to share copies with, and the launcher
// fields kept when no new launcher is published.
struct CurrentManifest {
    // 0 stands for no published version: chosenVersion() then starts at 1 and publishInto() looks
    // for no earlier copies.
    std::int32_t gameVersion = 0;
    UpdateManifest launcher;
    std::int32_t launcherSize = 0;
};

// Without a manifest the defaults come back, with this build's own launcher version. A manifest
// that exists but does not parse is an error, so a damaged one is not mistaken for a first
// publish.
CurrentManifest currentManifest(const fs::path& manifestPath) {
    CurrentManifest current;
    current.launcher.launcherVersion = LAUNCHER_VERSION;
    if (!fs::exists(manifestPath)) {
        return current;
    }
    std::istringstream text(readWhole(manifestPath));
    ConfigDocument document(text);
    try {
        document.parse();
    } catch (const std::runtime_error& error) {
        // Rethrown as PublishError because publish() does not catch a plain runtime_error, which
        // would otherwise escape to its caller.
        throw PublishError(manifestPath.string() + ": " + error.what());
    }
    current.gameVersion = parseIntOrZero(document.root.value("game_version"));
    current.launcher.launcherVersion = parseIntOrZero(document.root.value("launcher_version"));
    current.launcher.launcherChecksum = document.root.value("launcher_checksum");
    current.launcherSize = parseIntOrZero(document.root.value("launcher_size"));
    return current;
}

// Writes the same four keys that currentManifest() reads back on the next publish, so a renamed
// key has to change in both places.
std::string manifestText(std::int32_t gameVersion, const UpdateManifest& launcher,
                         std::int32_t launcherSize) {
    return "game_version = " + std::to_string(gameVersion) + "\n" +
           "launcher_version = " + std::to_string(launcher.launcherVersion) + "\n" +
           "launcher_checksum = " + launcher.launcherChecksum + "\n" +
           "launcher_size = " + std::to_string(launcherSize) + "\n";
}

// Moves a finished directory into place, replacing an earlier one of that name.
void replaceDirectory(const fs::path& built, const fs::path& target) {
    // The old folder steps aside under a dotted name in the same parent, for example patch/7 to
    // patch/.7.old, so both moves are renames within one directory.
    fs::path old = target.parent_path() / ("." + target.filename().string() + ".old");
    // A leftover from an interrupted run would make the rename below fail, since a directory
    // cannot be renamed onto one that is not empty.
    fs::remove_all(old);
    if (fs::exists(target)) {
        fs::rename(target, old);
    }
    fs::rename(built, target);
    fs::remove_all(old);
}

std::int32_t chosenVersion(const PublishOptions& options, const CurrentManifest& current) {
    if (options.version) {
        return *options.version;
    }
    // Adding 1 to the highest 32-bit value would be signed overflow, which is undefined.
    if (current.gameVersion == INT32_MAX) {
        throw PublishError("the current version is the highest possible; give --version");
    }
    // A negative number in the manifest counts as 0: -3 and 0 both give 1, while 7 gives 8.
    return std::max(current.gameVersion, 0) + 1;
}

unsigned jobCount(unsigned asked) {
    // hardware_concurrency() may return 0 when the count is unknown, so at least one job is used.
    return asked > 0 ? asked : std::max(std::thread::hardware_concurrency(), 1u);
}

void publishInto(const PublishOptions& options, const fs::path& staging, PublishSummary& summary) {
    const fs::path patch = options.serverRoot / "patch";
    CurrentManifest current = currentManifest(patch / "latest.txt");
    summary.version = chosenVersion(options, current);
    std::vector<SourceFile> files = gameFiles(options.gameDir);
    // News and launcher are read before the build, so an unreadable one stops the publish before
    // the long work of compressing.
    std::string news = options.newsFile ? readWhole(*options.newsFile) : std::string();
    std::string launcher = options.launcherFile ? readWhole(*options.launcherFile) : std::string();

    PublishedVersion previous;
    // On a first publish `previous` stays empty and the build has no earlier copies to share.
    if (current.gameVersion > 0) {
        summary.previousVersion = current.gameVersion;
        previous = readPublishedVersion(patch / std::to_string(current.gameVersion));
    }
    VersionBuild build = buildVersion(files, previous, staging / "version", jobCount(options.jobs));
    summary.compressedFiles = build.compressedFiles;
    summary.sharedFiles = build.sharedFiles;
    summary.bytesWritten = build.bytesWritten;
    summary.oversizeFiles = build.oversizeFiles;

    // Without a new launcher, the version, checksum and size read from the current manifest go
    // unchanged into the new one.
    if (options.launcherFile) {
        current.launcher.launcherVersion = options.launcherVersion;
        current.launcher.launcherChecksum = sha256Hex(launcher);
        current.launcherSize = static_cast<std::int32_t>(launcher.size());
        writeWhole(staging / "latest_launcher.exe", launcher);
    }
    if (options.newsFile) {
        writeWhole(staging / "news.txt", news);
    }
    writeWhole(staging / "version" / CONTENT_RECORD, build.contentRecord);
    writeWhole(staging / "version" / "checksumms.txt", build.list);
    writeWhole(staging / "latest.txt",
               manifestText(summary.version, current.launcher, current.launcherSize));

    // The manifest and the file list are final from here on: their signatures go beside
    // them in the staging area.
    if (auto failure = signTexts(staging / "latest.txt", staging / "version" / "checksumms.txt",
                                 summary.version, options.signingKeys)) {
        throw PublishError(*failure);
    }

    // Everything is ready: move it into place, the manifest last, so that a client
    // never sees a version before its files.
    replaceDirectory(staging / "version", patch / std::to_string(summary.version));
    // An unsigned manifest leaves no signature of an earlier one behind.
    if (options.signingKeys.empty()) {
        fs::remove(patch / "latest.txt.sig");
    }
    // Names that were not staged are skipped, so the server keeps its present news and launcher
    // when none were given.
    for (const char* name : {"news.txt", "latest_launcher.exe", "latest.txt.sig", "latest.txt"}) {
        if (fs::exists(staging / name)) {
            fs::rename(staging / name, patch / name);
        }
    }
}

}  // namespace

std::optional<std::string> publish(const PublishOptions& options, PublishSummary* summary) {
    if (options.version && *options.version <= 0) {
        return "the game version must be a positive number";
    }
    if (options.launcherFile && options.launcherVersion <= 0) {
        return "--launcher needs a positive --launcher-version";
    }
    // The error-code overloads are used outside the try block, where a thrown filesystem_error
    // would escape instead of becoming a message.
    std::error_code error;
    fs::create_directories(options.serverRoot / "patch", error);
    if (error) {
        return "cannot create " + (options.serverRoot / "patch").string() + ": " + error.message();
    }
    fs::path staging = options.serverRoot / "patch" / ".publishing";
    // Clears what an interrupted run left, so that its files cannot be moved into place with this
    // one's.
    fs::remove_all(staging, error);
    std::optional<std::string> failure;
    PublishSummary done;
    try {
        fs::create_directories(staging);
        publishInto(options, staging, done);
    } catch (const PublishError& e) {
        failure = e.what();
    } catch (const fs::filesystem_error& e) {
        failure = e.what();
    }
    // Runs after success and failure alike; its own error is ignored so that it cannot hide the
    // result of the publish.
    fs::remove_all(staging, error);
    // The caller's summary is written only on success, and passing null means it is not wanted.
    if (summary != nullptr && !failure) {
        *summary = done;
    }
    return failure;
}
