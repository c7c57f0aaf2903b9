/*
 * Signs the file list, then the chunk list, then the manifest, stopping at the first failure;
 * signature files already written by then stay in place.
 */
#include "tools/tavrin_patch/signed_tree.h"

#include "tools/tavrin_patch/tool_files.h"
#include "update/server_files.h"

namespace fs = std::filesystem;

namespace {

ToolStatus writeSignatures(const fs::path& text, SignedRole role, std::int32_t version,
                           const std::vector<SigningKey>& keys) {
    const ToolResult<std::string> content = readToolFile(text);
    if (!content) {
        return content.error();
    }
    // Built once, so every key signs the same bytes.
    const std::string message = signedMessage(role, version, *content);
    std::string lines;
    for (const SigningKey& key : keys) {
        const ToolResult<Signature> signature = sign(key, message);
        if (!signature) {
            return signature.error();
        }
        lines += signatureLine(*signature);
    }
    // Reached only after every key has signed, so a failing key leaves this text's signature file
    // untouched. The suffix is appended to a copy of the path.
    return writeToolFile(fs::path(text) += SIGNATURE_SUFFIX, lines);
}

}  // namespace

ToolStatus signTexts(const SignedTexts& texts, const std::vector<SigningKey>& keys) {
    if (keys.empty()) {
        return Done{};
    }
    const ToolStatus listSigned =
        writeSignatures(texts.list, SignedRole::FileList, texts.version, keys);
    const ToolStatus chunksSigned =
        listSigned ? writeSignatures(texts.chunkList, SignedRole::ChunkList, texts.version, keys)
                   : listSigned;
    if (!chunksSigned) {
        return chunksSigned;
    }
    // The manifest's message takes 0 where the lists' messages take the version.
    return writeSignatures(texts.manifest, SignedRole::Manifest, 0, keys);
}
