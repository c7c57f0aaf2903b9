#include "tools/tavrin_patch/signed_tree.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

std::optional<std::string> readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    if (!in) {
        return std::nullopt;
    }
    return content.str();
}

fs::path signatureFile(const fs::path& text) {
    return fs::path(text) += ".sig";
}

std::optional<std::string> writeSignatures(const fs::path& text, SignedRole role,
                                           std::int32_t version,
                                           const std::vector<SigningKey>& keys) {
    const std::optional<std::string> content = readText(text);
    if (!content) {
        return "cannot read " + text.string();
    }
    const std::string message = signedMessage(role, version, *content);
    std::string lines;
    try {
        for (const SigningKey& key : keys) {
            lines += signatureLine(sign(key, message));
        }
    } catch (const std::runtime_error& error) {
        return std::string(error.what());
    }
    std::ofstream out(signatureFile(text), std::ios::binary);
    out << lines;
    if (!out.flush()) {
        return "cannot write " + signatureFile(text).string();
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> signTexts(const fs::path& manifest, const fs::path& list,
                                     std::int32_t version, const std::vector<SigningKey>& keys) {
    if (keys.empty()) {
        return std::nullopt;
    }
    if (std::optional<std::string> failure =
            writeSignatures(list, SignedRole::FileList, version, keys)) {
        return failure;
    }
    return writeSignatures(manifest, SignedRole::Manifest, 0, keys);
}
