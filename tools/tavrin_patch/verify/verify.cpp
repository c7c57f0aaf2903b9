#include "tools/tavrin_patch/verify/verify.h"

#include <map>

#include "platform/system.h"
#include "tools/tavrin_patch/verify/chunk_check.h"
#include "tools/tavrin_patch/verify/copy_check.h"
#include "tools/tavrin_patch/verify/tree_reader.h"
#include "update/format/checksums.h"
#include "update/format/chunk_list.h"
#include "update/format/compressed_text.h"
#include "update/format/file_list.h"
#include "update/format/launcher_version.h"
#include "update/format/manifest_format.h"
#include "update/format/mirror_list.h"
#include "update/format/server_files.h"

namespace fs = std::filesystem;

namespace {

// Checks one tree as a client reads it, each problem into the report as it is found.
class Verifier {
public:
    Verifier(const VerifyOptions& options, VerifyReport& report, TreeReader& tree)
        : options(options), report(report), tree(tree) {}

    void run() {
        std::optional<ManifestFields> manifest = readManifest();
        report.version = options.version.value_or(manifest ? manifest->gameVersion : 0);
        if (report.version <= 0) {
            return;
        }
        const std::string version = versionFolderName(report.version);
        const std::string list = serverPath({PATCH_FOLDER, version, FILE_LIST_NAME});
        if (!options.trustedKeys.empty()) {
            checkSignature(serverPath({PATCH_FOLDER, MANIFEST_NAME}), SignedRole::Manifest, 0);
            checkSignature(list, SignedRole::FileList, report.version);
            checkSignature(serverPath({PATCH_FOLDER, NEWS_NAME}), SignedRole::News, 0);
            checkSignature(serverPath({PATCH_FOLDER, MIRRORS_NAME}), SignedRole::Mirrors, 0);
            checkExpiry(manifest);
            checkBound(serverPath({PATCH_FOLDER, NEWS_NAME}), manifest ? manifest->newsSha256 : "");
            checkBound(serverPath({PATCH_FOLDER, MIRRORS_NAME}),
                       manifest ? manifest->mirrorsSha256 : "");
        }
        const std::vector<ListedFile> files = readList(list);
        for (const ListedFile& file : files) {
            checkCopy(serverPath({PATCH_FOLDER, version, tree.copyOf(file.path)}), file);
            ++report.filesChecked;
        }
        checkChunkList(serverPath({PATCH_FOLDER, version}), files);
    }

private:
    void problem(const std::string& where, const std::string& what) {
        report.problems.push_back(where + ": " + what);
    }

    std::optional<ManifestFields> readManifest() {
        const std::string name = serverPath({PATCH_FOLDER, MANIFEST_NAME});
        std::optional<std::string> text = tree.text(name);
        if (!text) {
            problem(name, "missing");
            return std::nullopt;
        }
        const ManifestReading reading = parseManifest(*text);
        if (!reading.fields) {
            problem(name, "a client cannot read it: " + reading.fault);
            return std::nullopt;
        }
        const ManifestFields& manifest = *reading.fields;
        if (manifest.gameVersion <= 0) {
            problem(name, "game_version is not a positive number");
        }
        if (manifest.launcherVersion > LAUNCHER_VERSION || !manifest.launcherChecksum.empty()) {
            checkLauncher(manifest.launcherChecksum, manifest.launcherSize);
        }
        return manifest;
    }

    void checkLauncher(const std::string& checksum, std::int64_t size) {
        const std::string name = serverPath({PATCH_FOLDER, NEW_LAUNCHER_NAME});
        const std::optional<std::string> content = tree.text(name);
        if (!content) {
            problem(name, "missing");
            return;
        }
        if (static_cast<std::int64_t>(content->size()) != size) {
            problem(name, std::to_string(content->size()) + " bytes, launcher_size says " +
                              std::to_string(size));
        }
        if (sha256Hex(*content) != checksum) {
            problem(name, "SHA-256 differs from launcher_checksum");
        }
    }

    // A news or mirror list that is not the one the manifest binds (`digest`), which a
    // launcher with keys would refuse; a manifest that binds none is not checked.
    void checkBound(const std::string& name, const std::string& digest) {
        if (digest.empty()) {
            return;
        }
        const std::optional<std::string> text = tree.text(name);
        if (!text || sha256Hex(*text) != digest) {
            problem(name, "not the text the manifest was published with");
        }
    }

    // A text the launcher would refuse for its signature under the operator's public
    // keys; one that cannot be read is reported by the check of its content.
    void checkSignature(const std::string& name, SignedRole role, std::int32_t version) {
        const std::optional<std::string> text = tree.text(name);
        if (!text) {
            return;
        }
        const std::optional<std::string> signatures = tree.text(signatureName(name));
        const SignatureCheck check = signatures
                                         ? checkSignatures(options.trustedKeys, *signatures,
                                                           signedMessage(role, version, *text))
                                         : SignatureCheck::Missing;
        if (check != SignatureCheck::Verified) {
            problem(name, describe(check));
        }
    }

    // A manifest a launcher with a key would refuse as expired.
    void checkExpiry(const std::optional<ManifestFields>& manifest) {
        if (manifest && hasExpired(manifest->expiresAt, platform::wallClockMs() / 1000)) {
            problem(serverPath({PATCH_FOLDER, MANIFEST_NAME}),
                    "expired; sign it again with tavrin-patch resign");
        }
    }

    // The lines a launcher acts on, each line it drops named.
    std::vector<ListedFile> readList(const std::string& name) {
        std::optional<std::string> text = tree.text(name);
        if (!text) {
            problem(name, "missing");
            return {};
        }
        checkCompressedCopy(name, *text, LIST_MAX_BYTES);
        std::vector<ListedFile> files;
        std::size_t number = 0;
        for (const std::string& line : listLines(*text)) {
            ++number;
            std::optional<ListedFile> file = parseUsableListLine(line);
            if (file) {
                files.push_back(std::move(*file));
            } else if (line.find_first_not_of("\r") != std::string::npos) {
                problem(name, "line " + std::to_string(number) + " is not a file entry");
            }
        }
        if (files.empty()) {
            problem(name, "lists no files");
        }
        return files;
    }

    // The compressed copy of the text `name` holds, which launchers take before the
    // plain text, must unpack within the launcher's cap to that text byte for byte. A
    // tree without one (an older publisher's) is sound: launchers take the plain text.
    void checkCompressedCopy(const std::string& name, const std::string& text, std::size_t cap) {
        const std::string copyName = compressedTextName(name);
        const std::optional<std::string> copy = tree.text(copyName);
        if (!copy) {
            return;
        }
        const UnpackedText unpacked = unpackText(*copy, cap);
        if (unpacked.outcome == TextUnpacking::TooLarge) {
            problem(copyName, "unpacks to more than " + std::to_string(cap) + " bytes");
        } else if (unpacked.outcome == TextUnpacking::Damaged) {
            problem(copyName, "is not a whole gzip stream");
        } else if (unpacked.text != text) {
            problem(copyName, "does not unpack to " + name);
        }
    }

    void checkCopy(const std::string& name, const ListedFile& listed) {
        std::optional<fs::path> copy = tree.fetch(name);
        if (!copy) {
            problem(name, "missing");
            return;
        }
        const ToolResult<CopyFacts> examined = examineCopy(*copy);
        tree.release(*copy);
        if (!examined) {
            problem(name, "cannot be read");
            return;
        }
        for (const std::string& what : copyProblems(*examined, listed)) {
            problem(name, what);
        }
    }

    // The chunk list and every index it names, with the segments of their copies. A
    // tree without a chunk list (an older publisher's) is sound: launchers fetch whole
    // copies from it.
    void checkChunkList(const std::string& folder, const std::vector<ListedFile>& files) {
        const std::string name = serverPath({folder, CHUNK_LIST_NAME});
        const std::optional<std::string> text = tree.text(name);
        if (!text) {
            return;
        }
        if (!options.trustedKeys.empty()) {
            checkSignature(name, SignedRole::ChunkList, report.version);
        }
        checkCompressedCopy(name, *text, CHUNK_LIST_MAX_BYTES);
        std::map<std::string, const ListedFile*> listed;
        for (const ListedFile& file : files) {
            listed[file.path] = &file;
        }
        std::size_t number = 0;
        for (const std::string& line : listLines(*text)) {
            ++number;
            const std::optional<ChunkListEntry> entry = parseChunkListLine(line);
            if (!entry) {
                problem(name, "line " + std::to_string(number) + " is not a chunk list entry");
                continue;
            }
            // A row that is not the list's row is one a launcher passes over: it fetches
            // that copy whole, as the list's own check of it says.
            const auto found = listed.find(entry->file.path);
            if (found != listed.end() && *found->second == entry->file) {
                checkIndex(folder, *entry);
            }
        }
    }

    void checkIndex(const std::string& folder, const ChunkListEntry& entry) {
        const std::string name = serverPath({folder, tree.indexOf(entry.file.path)});
        const std::optional<std::string> bytes = tree.text(name);
        if (!bytes) {
            problem(name, "missing");
            return;
        }
        if (bytes->size() != entry.indexSize || sha256Hex(*bytes) != entry.indexSha256) {
            problem(name, "size or SHA-256 differs from the chunk list");
            return;
        }
        const ChunkIndexReading reading = readChunkIndex(*bytes);
        if (!reading.index) {
            problem(name, describe(reading.refusal));
            return;
        }
        std::vector<std::string> problems = indexProblems(*reading.index, entry.file);
        const std::string copyName = serverPath({folder, tree.copyOf(entry.file.path)});
        std::optional<fs::path> copy = problems.empty() ? tree.fetch(copyName) : std::nullopt;
        if (copy) {
            problems = segmentProblems(*copy, *reading.index);
            tree.release(*copy);
        }
        for (const std::string& what : problems) {
            problem(name, what);
        }
    }

    const VerifyOptions& options;
    VerifyReport& report;
    TreeReader& tree;
};

// Checks one tree into `report`; false when it could not be read at all.
bool verifyOne(const VerifyOptions& options, VerifyReport& report, TreeReader& tree) {
    // Such as no room for a scratch folder: the check itself could not go on.
    if (const ToolStatus opened = tree.open(); !opened) {
        report.problems.push_back(options.tree + ": cannot be checked: " + opened.error().message);
        return false;
    }
    Verifier(options, report, tree).run();
    return true;
}

// The texts a mirror must hold byte for byte as the tree does: the manifest and the
// file list of the version checked.
std::vector<std::string> sharedTexts(std::int32_t version) {
    return {serverPath({PATCH_FOLDER, MANIFEST_NAME}),
            serverPath({PATCH_FOLDER, versionFolderName(version), FILE_LIST_NAME})};
}

MirrorReport verifyMirror(const VerifyOptions& options, const std::string& address,
                          TreeReader& first, std::int32_t version) {
    VerifyOptions mirrorOptions = options;
    mirrorOptions.tree = address;
    mirrorOptions.version = version;
    VerifyReport checked;
    TreeReader mirror(address);
    if (verifyOne(mirrorOptions, checked, mirror)) {
        for (const std::string& name : sharedTexts(version)) {
            const std::optional<std::string> theirs = mirror.text(name);
            if (theirs && theirs != first.text(name)) {
                checked.problems.push_back(name + ": differs from the first server's");
            }
        }
    }
    return MirrorReport{address, checked.filesChecked, std::move(checked.problems)};
}

}  // namespace

VerifyReport verifyTree(const VerifyOptions& options) {
    VerifyReport report;
    TreeReader tree(options.tree);
    if (!verifyOne(options, report, tree) || report.version <= 0) {
        return report;
    }
    const std::optional<std::string> list = tree.text(serverPath({PATCH_FOLDER, MIRRORS_NAME}));
    for (const std::string& address : parseMirrorList(list.value_or(""))) {
        report.mirrors.push_back(verifyMirror(options, address, tree, report.version));
    }
    return report;
}
