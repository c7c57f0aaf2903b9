/*
 * Writes the signature files of a server tree and computes the digests that tie the news and
 * mirror list to the manifest. Each signing function ends in writeSignatures, which signs the
 * content together with a role and a version; they differ in where the signature file goes and in
 * whether a missing text is an error or passed over. An empty key list counts as success with
 * nothing to do. parseExpiryDuration stands apart and only reads an option's value.
 */
#include "tools/tavrin_patch/signing/signed_tree.h"

#include "tools/tavrin_patch/cli/tool_files.h"
#include "update/format/checksums.h"
#include "update/format/decimal_number.h"
#include "update/format/server_files.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t SECONDS_PER_HOUR = 60 * 60;
constexpr std::int64_t SECONDS_PER_DAY = 24 * SECONDS_PER_HOUR;
// The longest expiry taken: ten years, far beyond any release's life.
constexpr std::int64_t MAX_EXPIRY_S = 3660 * SECONDS_PER_DAY;

ToolStatus writeSignatures(const fs::path& text, const fs::path& signatureFile, SignedRole role,
                           std::int32_t version, const std::vector<SigningKey>& keys) {
    const ToolResult<std::string> content = readToolFile(text);
    if (!content) {
        return content.error();
    }
    const std::string message = signedMessage(role, version, *content);
    // The lines are gathered first and written once, so a key that fails to sign leaves an
    // existing signature file as it was.
    std::string lines;
    for (const SigningKey& key : keys) {
        const ToolResult<Signature> signature = sign(key, message);
        if (!signature) {
            return signature.error();
        }
        lines += signatureLine(*signature);
    }
    return writeToolFile(signatureFile, lines);
}

// Signs `text` into its signature file beside it.
ToolStatus signBeside(const fs::path& text, SignedRole role, std::int32_t version,
                      const std::vector<SigningKey>& keys) {
    // fs::path(text) makes a copy, so `text` keeps its name. += appends to the file name itself,
    // where / would add a path component.
    return writeSignatures(text, fs::path(text) += SIGNATURE_SUFFIX, role, version, keys);
}

}  // namespace

ToolStatus signTexts(const SignedTexts& texts, const std::vector<SigningKey>& keys) {
    if (keys.empty()) {
        return Done{};
    }
    const ToolStatus listSigned = signBeside(texts.list, SignedRole::FileList, texts.version, keys);
    if (!listSigned) {
        return listSigned;
    }
    // A tree published before chunk lists existed has none to sign.
    std::error_code error;
    // The error code form does not throw: a list whose status cannot be read is treated as absent.
    if (fs::is_regular_file(texts.chunkList, error)) {
        const ToolStatus chunksSigned =
            signBeside(texts.chunkList, SignedRole::ChunkList, texts.version, keys);
        if (!chunksSigned) {
            return chunksSigned;
        }
    }
    // The manifest is signed last, once its lists have been, and with 0 in place of the version. A
    // check has to rebuild the message with the same role and number.
    return signBeside(texts.manifest, SignedRole::Manifest, 0, keys);
}

namespace {

// Signs a text of the patch folder that may not exist into `signatureFile`.
ToolStatus signOptionalText(const fs::path& text, const fs::path& signatureFile, SignedRole role,
                            const std::vector<SigningKey>& keys) {
    std::error_code error;
    if (keys.empty() || !fs::is_regular_file(text, error)) {
        return Done{};
    }
    return writeSignatures(text, signatureFile, role, 0, keys);
}

// The digest of the text at `path`; empty when there is none to read.
std::string digestOfOptionalText(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        return {};
    }
    const ToolResult<std::string> text = readToolFile(path);
    return text ? sha256Hex(*text) : std::string();
}

}  // namespace

void bindServedTexts(ManifestFields& manifest, const fs::path& news, const fs::path& mirrors,
                     const std::vector<SigningKey>& keys) {
    // Both fields are assigned in every case, so a digest carried over from an earlier manifest is
    // cleared when its text is gone.
    manifest.newsSha256 = keys.empty() ? std::string() : digestOfOptionalText(news);
    manifest.mirrorsSha256 = keys.empty() ? std::string() : digestOfOptionalText(mirrors);
}

ToolStatus signNews(const fs::path& news, const fs::path& signatureFile,
                    const std::vector<SigningKey>& keys) {
    return signOptionalText(news, signatureFile, SignedRole::News, keys);
}

ToolStatus signMirrorList(const fs::path& mirrors, const fs::path& signatureFile,
                          const std::vector<SigningKey>& keys) {
    return signOptionalText(mirrors, signatureFile, SignedRole::Mirrors, keys);
}

std::optional<std::int64_t> parseExpiryDuration(const std::string& text) {
    // Two characters are the least that can hold a digit and a unit; "d" alone is refused.
    if (text.size() < 2 || (text.back() != 'd' && text.back() != 'h')) {
        return std::nullopt;
    }
    const std::optional<std::int32_t> count = parsePositiveNumber(text.substr(0, text.size() - 1));
    if (!count) {
        return std::nullopt;
    }
    const std::int64_t unit = text.back() == 'd' ? SECONDS_PER_DAY : SECONDS_PER_HOUR;
    // Dividing the limit avoids multiplying an unchecked count. For days the bound is 3660, so
    // "3660d" is taken and "3661d" refused; for hours it is 87840.
    if (*count > MAX_EXPIRY_S / unit) {
        return std::nullopt;
    }
    // The unit is 64 bits wide, and so is the product: "30d" gives 30 * 86400 = 2592000 seconds.
    return *count * unit;
}
