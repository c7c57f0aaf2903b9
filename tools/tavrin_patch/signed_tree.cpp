#include "tools/tavrin_patch/signed_tree.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "foundation/config_parser.h"
#include "update/installed_version.h"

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

// A message when a client trusting `keys` would refuse `content`, read from `text`.
std::optional<std::string> signatureProblem(const fs::path& text, const std::string& content,
                                            SignedRole role, std::int32_t version,
                                            const TrustedKeys& keys) {
    const std::optional<std::string> signatures = readText(signatureFile(text));
    const SignatureCheck check =
        signatures ? checkSignatures(keys, *signatures, signedMessage(role, version, content))
                   : SignatureCheck::Missing;
    if (check == SignatureCheck::Verified) {
        return std::nullopt;
    }
    return text.string() + ": " + describe(check);
}

// The game version a manifest names, as a client reads it; 0 when it names none.
std::int32_t manifestGameVersion(const std::string& manifest) {
    std::istringstream text(manifest);
    ConfigDocument document(text);
    try {
        document.parse();
    } catch (const std::runtime_error&) {
        return 0;
    }
    return parseIntOrZero(document.root.value("game_version"));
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

std::vector<std::string> treeSignatureProblems(const fs::path& serverRoot,
                                               const TrustedKeys& keys) {
    const fs::path manifestFile = serverRoot / "patch" / "latest.txt";
    const std::optional<std::string> manifest = readText(manifestFile);
    if (!manifest) {
        return {"cannot read " + manifestFile.string()};
    }
    std::vector<std::string> problems;
    if (auto problem = signatureProblem(manifestFile, *manifest, SignedRole::Manifest, 0, keys)) {
        problems.push_back(*problem);
    }
    const std::int32_t version = manifestGameVersion(*manifest);
    const fs::path listFile = serverRoot / "patch" / std::to_string(version) / "checksumms.txt";
    const std::optional<std::string> list = readText(listFile);
    if (version <= 0) {
        problems.push_back(manifestFile.string() + ": names no game version");
    } else if (!list) {
        problems.push_back("cannot read " + listFile.string());
    } else if (auto problem =
                   signatureProblem(listFile, *list, SignedRole::FileList, version, keys)) {
        problems.push_back(*problem);
    }
    return problems;
}
