// The operator's Ed25519 keys: making a key pair, loading the private key to sign a
// release, and reading public key files.
//
// Private key file: PKCS#8 PEM, readable by its owner only; it belongs on the
// operator's machine, never on the update server. Public key file: one line, the raw
// 32-byte key in Base64, the form the launcher's build setting takes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "tools/tavrin_patch/cli/tool_result.h"
#include "update/format/signature.h"

struct evp_pkey_st;

// A loaded private key and the public key that goes with it.
struct SigningKey {
    std::shared_ptr<evp_pkey_st> key;
    PublicKey publicKey;
};

// Writes a new key pair and gives its public key. Refuses, writing nothing, when
// either file exists.
ToolResult<PublicKey> generateKeyPair(const std::filesystem::path& privateFile,
                                      const std::filesystem::path& publicFile);

// Loads an Ed25519 private key file.
ToolResult<SigningKey> loadSigningKey(const std::filesystem::path& file);

// Reads a public key file.
ToolResult<PublicKey> readPublicKeyFile(const std::filesystem::path& file);

// The signature of `message` by `key`; an error when the library cannot sign.
ToolResult<Signature> sign(const SigningKey& key, const std::string& message);
