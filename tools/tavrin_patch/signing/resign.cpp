/*
 * Signs the version a server tree offers again, with the given keys and expiry. resign reads the
 * published manifest, signAside writes the new manifest and signatures, and moveIntoPlace renames
 * what was staged over the served files. A failed step stops those after it, and the staging
 * folder is cleared before and after the work.
 */
#include "tools/tavrin_patch/signing/resign.h"

#include "tools/tavrin_patch/cli/tool_files.h"
#include "tools/tavrin_patch/signing/signed_tree.h"
#include "update/format/manifest_format.h"
#include "update/format/server_files.h"

namespace fs = std::filesystem;

namespace {

// Where the new manifest and its signature are made.
constexpr const char* RESIGN_STAGING = ".resigning";

ToolResult<ManifestFields> publishedManifest(const fs::path& patch) {
    const ToolResult<std::string> text = readToolFile(patch / MANIFEST_NAME);
    if (!text) {
        return text.error();
    }
    const ManifestReading reading = parseManifest(*text);
    if (!reading.fields) {
        return ToolError{(patch / MANIFEST_NAME).string() + ": " + reading.fault};
    }
    // A manifest can be well formed and still offer no version; there is then no version folder
    // whose lists could be signed.
    if (reading.fields->gameVersion <= 0) {
        return ToolError{(patch / MANIFEST_NAME).string() + ": no published game version"};
    }
    return *reading.fields;
}

// Writes and signs everything aside in `staging`, the lists' signatures in place: the
// lists themselves are unchanged, so new signatures of them hold at once.
ToolStatus signAside(const ResignOptions& options, const fs::path& patch, const fs::path& staging,
                     ManifestFields manifest) {
    // Expiry and digests must be set before manifestText is called, since the signature covers the
    // written text. The digests are taken from the served news and mirror list, which stay where
    // they are.
    manifest.expiresAt = options.expiresAt;
    bindServedTexts(manifest, patch / NEWS_NAME, patch / MIRRORS_NAME, options.signingKeys);
    const ToolStatus written = writeToolFile(staging / MANIFEST_NAME, manifestText(manifest));
    if (!written) {
        return written;
    }
    const fs::path folder = patch / versionFolderName(manifest.gameVersion);
    // signTexts puts each signature beside its text: the manifest's lands in the staging folder,
    // the lists' in the served version folder.
    const ToolStatus signedTexts = signTexts({staging / MANIFEST_NAME, folder / FILE_LIST_NAME,
                                              folder / CHUNK_LIST_NAME, manifest.gameVersion},
                                             options.signingKeys);
    if (!signedTexts) {
        return signedTexts;
    }
    const ToolStatus newsSigned =
        signNews(patch / NEWS_NAME, staging / signatureName(NEWS_NAME), options.signingKeys);
    if (!newsSigned) {
        return newsSigned;
    }
    return signMirrorList(patch / MIRRORS_NAME, staging / signatureName(MIRRORS_NAME),
                          options.signingKeys);
}

ToolStatus moveIntoPlace(const fs::path& patch, const fs::path& staging) {
    return fileSystemStep([&] {
        for (const std::string& name : {signatureName(NEWS_NAME), signatureName(MIRRORS_NAME),
                                        signatureName(MANIFEST_NAME), std::string(MANIFEST_NAME)}) {
            // The news and the mirror list are optional, and without them no signature was staged.
            if (fs::exists(staging / name)) {
                fs::rename(staging / name, patch / name);
            }
        }
    });
}

}  // namespace

ToolResult<std::int32_t> resign(const ResignOptions& options) {
    // Without this test signTexts would do nothing and report success, and an unsigned manifest
    // would be moved into place.
    if (options.signingKeys.empty()) {
        return ToolError{"resign needs a --sign-key"};
    }
    const fs::path patch = options.serverRoot / PATCH_FOLDER;
    const ToolResult<ManifestFields> manifest = publishedManifest(patch);
    if (!manifest) {
        return manifest.error();
    }
    const fs::path staging = patch / RESIGN_STAGING;
    std::error_code error;
    // Clears what a broken run may have left. A stale news signature, for instance, would
    // otherwise be moved into place even though the news has since been deleted.
    fs::remove_all(staging, error);
    ToolStatus done = signAside(options, patch, staging, *manifest);
    if (done) {
        done = moveIntoPlace(patch, staging);
    }
    fs::remove_all(staging, error);
    if (!done) {
        return done.error();
    }
    return manifest->gameVersion;
}
