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

std::optional<std::string> writeSignature(const fs::path& text, SignedRole role,
                                          std::int32_t version, const SigningKey& key) {
    const std::optional<std::string> content = readText(text);
    if (!content) {
        return "cannot read " + text.string();
    }
    std::string line;
    try {
        line = signatureLine(sign(key, signedMessage(role, version, *content)));
    } catch (const std::runtime_error& error) {
        return std::string(error.what());
    }
    std::ofstream out(signatureFile(text), std::ios::binary);
    out << line;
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
                                     std::int32_t version, const SigningKey& key) {
    if (std::optional<std::string> failure =
            writeSignature(list, SignedRole::FileList, version, key)) {
        return failure;
    }
    return writeSignature(manifest, SignedRole::Manifest, 0, key);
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
