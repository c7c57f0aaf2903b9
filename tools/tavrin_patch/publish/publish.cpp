#include "tools/tavrin_patch/publish/publish.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "foundation/listed_path.h"
#include "tools/tavrin_patch/cli/tool_files.h"
#include "tools/tavrin_patch/publish/gzip_copy.h"
#include "tools/tavrin_patch/publish/version_build.h"
#include "tools/tavrin_patch/signing/signed_tree.h"
#include "update/format/checksums.h"
#include "update/format/compressed_text.h"
#include "update/format/launcher_version.h"
#include "update/format/manifest_format.h"
#include "update/format/server_files.h"

namespace fs = std::filesystem;

namespace {

// Where the version folder is built in the staging area.
constexpr const char* STAGED_VERSION = "version";

// The first listed file whose name a list line cannot hold, in the order found.
std::optional<ToolError> unlistableName(const std::vector<SourceFile>& files) {
    for (const SourceFile& file : files) {
        if (file.path.find_first_of("\t\r\n") != std::string::npos) {
            return ToolError{"a file name with a tab or line break cannot be listed: " + file.path};
        }
        if (namesDevice(file.path)) {
            return ToolError{"a name reserved for a device cannot be listed: " + file.path};
        }
    }
    return std::nullopt;
}

// The regular files under `gameDir`, in the order found.
ToolResult<std::vector<SourceFile>> regularFilesUnder(const fs::path& gameDir) {
    std::vector<SourceFile> files;
    const ToolStatus listed = fileSystemStep([&] {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(gameDir)) {
            if (entry.is_regular_file()) {
                files.push_back({entry.path().lexically_relative(gameDir).generic_string(),
                                 entry.path(), entry.file_size()});
            }
        }
    });
    if (!listed) {
        return listed.error();
    }
    return files;
}

// The files of the game directory sorted by their listed path.
ToolResult<std::vector<SourceFile>> gameFiles(const fs::path& gameDir) {
    std::error_code error;
    if (!fs::is_directory(gameDir, error)) {
        return ToolError{"not a directory: " + gameDir.string()};
    }
    ToolResult<std::vector<SourceFile>> files = regularFilesUnder(gameDir);
    if (!files) {
        return files;
    }
    if (std::optional<ToolError> unlistable = unlistableName(*files)) {
        return *unlistable;
    }
    std::sort(files->begin(), files->end(),
              [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    return files;
}

// What the current manifest says: the version to share copies with, and the launcher
// fields kept when no new launcher is published.
ToolResult<ManifestFields> currentManifest(const fs::path& manifestPath) {
    ManifestFields none;
    none.launcherVersion = LAUNCHER_VERSION;
    bool published = false;
    const ToolStatus looked = fileSystemStep([&] { published = fs::exists(manifestPath); });
    if (!looked) {
        return looked.error();
    }
    if (!published) {
        return none;
    }
    const ToolResult<std::string> text = readToolFile(manifestPath);
    if (!text) {
        return text.error();
    }
    ManifestReading reading = parseManifest(*text);
    if (!reading.fields) {
        return ToolError{manifestPath.string() + ": " + reading.fault};
    }
    return *reading.fields;
}

// Moves a finished directory into place, replacing an earlier one of that name.
ToolStatus replaceDirectory(const fs::path& built, const fs::path& target) {
    return fileSystemStep([&] {
        fs::path old = target.parent_path() / ("." + target.filename().string() + ".old");
        fs::remove_all(old);
        if (fs::exists(target)) {
            fs::rename(target, old);
        }
        fs::rename(built, target);
        fs::remove_all(old);
    });
}

ToolResult<std::int32_t> chosenVersion(const PublishOptions& options,
                                       const ManifestFields& current) {
    // A version folder is cached for ever once served: a number players may have seen
    // never gets other content, and a lower one would not reach them.
    if (options.version && *options.version <= current.gameVersion) {
        return ToolError{"version " + std::to_string(*options.version) +
                         " is not above the published version " +
                         std::to_string(current.gameVersion) +
                         "; publish a higher one (without --version, the next one)"};
    }
    if (options.version) {
        return *options.version;
    }
    if (current.gameVersion == INT32_MAX) {
        return ToolError{"the current version is the highest possible; give --version"};
    }
    return std::max(current.gameVersion, 0) + 1;
}

unsigned jobCount(unsigned asked) {
    return asked > 0 ? asked : std::max(std::thread::hardware_concurrency(), 1u);
}

// Everything a publish reads before it writes.
struct PublishInput {
    ManifestFields manifest;
    std::vector<SourceFile> files;
    std::string news;
    std::string launcher;
    std::string mirrors;
};

ToolResult<std::string> optionalFile(const std::optional<fs::path>& path) {
    return path ? readToolFile(*path) : ToolResult<std::string>(std::string());
}

ToolResult<PublishInput> readInput(const PublishOptions& options, const fs::path& patch,
                                   PublishSummary& summary) {
    PublishInput input;
    const ToolResult<ManifestFields> current = currentManifest(patch / MANIFEST_NAME);
    if (!current) {
        return current.error();
    }
    input.manifest = *current;
    const ToolResult<std::int32_t> version = chosenVersion(options, input.manifest);
    if (!version) {
        return version.error();
    }
    summary.version = *version;
    ToolResult<std::vector<SourceFile>> files = gameFiles(options.gameDir);
    if (!files) {
        return files.error();
    }
    input.files = std::move(*files);
    ToolResult<std::string> news = optionalFile(options.newsFile);
    ToolResult<std::string> launcher = news ? optionalFile(options.launcherFile) : news;
    ToolResult<std::string> mirrors = launcher ? optionalFile(options.mirrorsFile) : launcher;
    if (!mirrors) {
        return mirrors.error();
    }
    input.news = std::move(*news);
    input.launcher = std::move(*launcher);
    input.mirrors = std::move(*mirrors);
    return input;
}

// One file of the staging area, written when wanted.
struct StagedText {
    bool wanted;
    fs::path path;
    std::string_view content;
};

// Signs the news and the mirror list that will be served, each the new one or the one
// already published, into the staging area.
ToolStatus signServedTexts(const PublishOptions& options, const fs::path& staging) {
    const fs::path news =
        options.newsFile ? staging / NEWS_NAME : staging.parent_path() / NEWS_NAME;
    const ToolStatus newsSigned =
        signNews(news, staging / signatureName(NEWS_NAME), options.signingKeys);
    if (!newsSigned) {
        return newsSigned;
    }
    const fs::path mirrors =
        options.mirrorsFile ? staging / MIRRORS_NAME : staging.parent_path() / MIRRORS_NAME;
    return signMirrorList(mirrors, staging / signatureName(MIRRORS_NAME), options.signingKeys);
}

// Writes the texts of the new version into the staging area: the launcher, the news,
// the file list with its content record, the chunk list, the compressed copies of the
// two lists, the manifest, and their signatures (over the plain texts).
ToolStatus writeTexts(const PublishOptions& options, const fs::path& staging,
                      const PublishInput& input, const VersionBuild& build, std::int32_t version) {
    ManifestFields manifest = input.manifest;
    manifest.gameVersion = version;
    manifest.expiresAt = options.expiresAt;
    if (options.launcherFile) {
        manifest.launcherVersion = options.launcherVersion;
        manifest.launcherChecksum = sha256Hex(input.launcher);
        manifest.launcherSize = static_cast<std::int64_t>(input.launcher.size());
    }
    const fs::path patch = staging.parent_path();
    bindServedTexts(manifest, options.newsFile.value_or(patch / NEWS_NAME),
                    options.mirrorsFile.value_or(patch / MIRRORS_NAME), options.signingKeys);
    const fs::path folder = staging / STAGED_VERSION;
    const std::string manifestContent = manifestText(manifest);
    const ToolResult<std::string> compressedList = gzipText(build.list, COMPRESSION_LEVEL);
    const ToolResult<std::string> compressedChunks =
        compressedList ? gzipText(build.chunkList, COMPRESSION_LEVEL) : compressedList;
    if (!compressedChunks) {
        return compressedChunks.error();
    }
    const StagedText texts[] = {
        {options.launcherFile.has_value(), staging / NEW_LAUNCHER_NAME, input.launcher},
        {options.newsFile.has_value(), staging / NEWS_NAME, input.news},
        {options.mirrorsFile.has_value(), staging / MIRRORS_NAME, input.mirrors},
        {true, folder / CONTENT_RECORD, build.contentRecord},
        {true, folder / FILE_LIST_NAME, build.list},
        {true, folder / CHUNK_LIST_NAME, build.chunkList},
        {true, folder / compressedTextName(FILE_LIST_NAME), *compressedList},
        {true, folder / compressedTextName(CHUNK_LIST_NAME), *compressedChunks},
        {true, staging / MANIFEST_NAME, manifestContent},
    };
    for (const StagedText& text : texts) {
        const ToolStatus written = text.wanted ? writeToolFile(text.path, text.content) : Done{};
        if (!written) {
            return written;
        }
    }
    // The manifest and the file list are final from here on: their signatures go beside
    // them in the staging area.
    const ToolStatus signedTexts = signTexts(
        {staging / MANIFEST_NAME, folder / FILE_LIST_NAME, folder / CHUNK_LIST_NAME, version},
        options.signingKeys);
    return signedTexts ? signServedTexts(options, staging) : signedTexts;
}

// Everything is ready: moves it into place, the manifest last, so that a client never
// sees a version before its files.
ToolStatus moveIntoPlace(const PublishOptions& options, const fs::path& staging,
                         const fs::path& patch, std::int32_t version) {
    const ToolStatus replaced =
        replaceDirectory(staging / STAGED_VERSION, patch / versionFolderName(version));
    if (!replaced) {
        return replaced;
    }
    const std::string manifestSignature = signatureName(MANIFEST_NAME);
    const std::string newsSignature = signatureName(NEWS_NAME);
    const std::string mirrorsSignature = signatureName(MIRRORS_NAME);
    return fileSystemStep([&] {
        // An unsigned text leaves no signature of an earlier one behind.
        if (options.signingKeys.empty()) {
            fs::remove(patch / manifestSignature);
        }
        if (options.signingKeys.empty() && options.newsFile) {
            fs::remove(patch / newsSignature);
        }
        if (options.signingKeys.empty() && options.mirrorsFile) {
            fs::remove(patch / mirrorsSignature);
        }
        for (const std::string& name :
             {newsSignature, std::string(NEWS_NAME), mirrorsSignature, std::string(MIRRORS_NAME),
              std::string(NEW_LAUNCHER_NAME), manifestSignature, std::string(MANIFEST_NAME)}) {
            if (fs::exists(staging / name)) {
                fs::rename(staging / name, patch / name);
            }
        }
    });
}

// The counts and figures of a build, for the operator.
void summarise(const VersionBuild& build, PublishSummary& summary) {
    summary.compressedFiles = build.compressedFiles;
    summary.sharedFiles = build.sharedFiles;
    summary.vouchedFiles = build.vouchedFiles;
    summary.changedFiles = build.changedFiles;
    summary.bytesWritten = build.bytesWritten;
    summary.oversizeFiles = build.oversizeFiles;
}

ToolResult<PublishSummary> publishInto(const PublishOptions& options, const fs::path& staging) {
    const fs::path patch = options.serverRoot / PATCH_FOLDER;
    PublishSummary summary;
    ToolResult<PublishInput> input = readInput(options, patch, summary);
    if (!input) {
        return input.error();
    }
    PublishedVersion previous;
    if (input->manifest.gameVersion > 0) {
        summary.previousVersion = input->manifest.gameVersion;
        previous = readPublishedVersion(patch / versionFolderName(summary.previousVersion));
    }
    const SourceRecord record = SourceRecord::read(patch / SOURCE_RECORD);
    // Every file is stamped after this; one changed since could change unseen.
    const std::optional<std::int64_t> start = fileClockNow(staging / ".clock");
    const ToolResult<VersionBuild> build = buildVersion(
        input->files, previous, record, staging / STAGED_VERSION, jobCount(options.jobs));
    if (!build) {
        return build.error();
    }
    summarise(*build, summary);
    const ToolStatus written = writeTexts(options, staging, *input, *build, summary.version);
    if (!written) {
        return written.error();
    }
    const ToolStatus moved = moveIntoPlace(options, staging, patch, summary.version);
    if (!moved) {
        return moved.error();
    }
    // A record that cannot be written only makes the next publish read every file: the
    // earlier one, if any, still holds only what was true.
    if (start) {
        (void)writeSourceRecord(patch / SOURCE_RECORD, build->stamps,
                                *start - options.racyMarginNs);
    }
    return summary;
}

// What is wrong with the options themselves, before anything is touched.
std::optional<ToolError> optionsFault(const PublishOptions& options) {
    if (options.version && *options.version <= 0) {
        return ToolError{"the game version must be a positive number"};
    }
    if (options.launcherFile && options.launcherVersion <= 0) {
        return ToolError{"--launcher needs a positive --launcher-version"};
    }
    return std::nullopt;
}

}  // namespace

ToolResult<PublishSummary> publish(const PublishOptions& options) {
    if (std::optional<ToolError> fault = optionsFault(options)) {
        return *fault;
    }
    const fs::path patch = options.serverRoot / PATCH_FOLDER;
    std::error_code error;
    fs::create_directories(patch, error);
    if (error) {
        return ToolError{"cannot create " + patch.string() + ": " + error.message()};
    }
    const fs::path staging = patch / ".publishing";
    fs::remove_all(staging, error);
    const ToolStatus created = fileSystemStep([&] { fs::create_directories(staging); });
    ToolResult<PublishSummary> done =
        created ? publishInto(options, staging) : ToolResult<PublishSummary>(created.error());
    fs::remove_all(staging, error);
    return done;
}
