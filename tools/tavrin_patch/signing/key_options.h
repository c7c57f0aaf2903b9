// The options through which a command names keys: the private keys that sign and how
// long what they sign holds (--sign-key, --expires; publish and resign), and the public
// keys a launcher trusts (--public-key; update and verify).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/tavrin_patch/cli/tool_result.h"
#include "tools/tavrin_patch/signing/keys.h"
#include "update/format/signature.h"

// Loads the private key file `path` into `keys`; the exit status that ends the command
// when it cannot, or when it would be a third key.
std::optional<int> takeSigningKey(std::vector<SigningKey>& keys, const std::string& path);

// The second an `--expires` duration from now ends at, into `expiresAt`; the exit status
// that ends the command when the duration is not one.
std::optional<int> takeExpiry(std::int64_t& expiresAt, const std::string& value);

// Adds the key in the public key file `path` to `keys`; an error for the operator when
// the file holds no key or it would be a third key.
ToolStatus addPublicKey(const std::string& path, TrustedKeys& keys);
