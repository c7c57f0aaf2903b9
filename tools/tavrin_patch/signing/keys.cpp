/*
 * Makes, stores, loads and uses Ed25519 keys through OpenSSL. A new pair goes from newKey through
 * publicPart and privatePem into two files; a private key file read back becomes a SigningKey,
 * with which sign makes signatures that carry the key's id. OpenSSL objects are held by smart
 * pointers with their matching free functions, and a failed OpenSSL call comes back as a
 * ToolError.
 */
#include "tools/tavrin_patch/signing/keys.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <optional>

#include "platform/system.h"
#include "tools/tavrin_patch/cli/tool_files.h"

namespace fs = std::filesystem;

namespace {

// Key files are small; a larger file is not a key file.
constexpr std::size_t KEY_FILE_LIMIT = 16384;

using KeyPointer = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using BioPointer = std::unique_ptr<BIO, decltype(&BIO_free)>;

std::optional<PublicKey> publicPart(EVP_PKEY* key) {
    PublicKey publicKey;
    // `length` goes in as the room in the buffer and comes back as the bytes written, so a key of
    // another size is refused instead of leaving the array partly filled.
    std::size_t length = publicKey.bytes.size();
    if (EVP_PKEY_get_raw_public_key(key, publicKey.bytes.data(), &length) != 1 ||
        length != publicKey.bytes.size()) {
        return std::nullopt;
    }
    return publicKey;
}

// The result is null when the context cannot be made or set up, because `key` then keeps its first
// value; generateKeyPair tests for that.
KeyPointer newKey() {
    EVP_PKEY* key = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    if (context && EVP_PKEY_keygen_init(context.get()) == 1) {
        EVP_PKEY_keygen(context.get(), &key);
    }
    return KeyPointer(key, EVP_PKEY_free);
}

// The private key as unencrypted PKCS#8 PEM text.
std::string privatePem(EVP_PKEY* key) {
    BioPointer memory(BIO_new(BIO_s_mem()), BIO_free);
    if (!memory ||
        PEM_write_bio_PrivateKey(memory.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        return {};
    }
    char* data = nullptr;
    // `data` points into the BIO's own buffer. The text is copied out and the buffer wiped before
    // the BIO is freed; the caller wipes the copy.
    const long length = BIO_get_mem_data(memory.get(), &data);
    std::string pem(data, static_cast<std::size_t>(length));
    OPENSSL_cleanse(data, static_cast<std::size_t>(length));
    return pem;
}

bool writePrivateFile(const fs::path& file, const std::string& content) {
    std::FILE* out = platform::createPrivateFile(file.wstring());
    if (out == nullptr) {
        return false;
    }
    const bool written = std::fwrite(content.data(), 1, content.size(), out) == content.size();
    // fclose writes out what is still buffered, so a full disk may show only here. It stands first
    // in the condition so that the file is closed after a short write too.
    return std::fclose(out) == 0 && written;
}

// A private key file never asks for a passphrase: an encrypted one is refused.
int noPassphrase(char*, int, int, void*) {
    return 0;
}

}  // namespace

ToolResult<PublicKey> generateKeyPair(const fs::path& privateFile, const fs::path& publicFile) {
    for (const fs::path& file : {privateFile, publicFile}) {
        // symlink_status looks at the link itself, so a link whose target is missing also counts
        // as an existing file.
        if (fs::exists(fs::symlink_status(file))) {
            return ToolError{"refusing to overwrite " + file.string()};
        }
    }
    KeyPointer key = newKey();
    std::optional<PublicKey> publicKey = key ? publicPart(key.get()) : std::nullopt;
    std::string pem = key ? privatePem(key.get()) : std::string();
    if (!publicKey || pem.empty()) {
        return ToolError{"cannot generate an Ed25519 key"};
    }
    const bool privateWritten = writePrivateFile(privateFile, pem);
    // Wiped before the result is looked at, so that the failure path does not leave the key in
    // this string either.
    OPENSSL_cleanse(pem.data(), pem.size());
    if (!privateWritten) {
        return ToolError{"cannot create " + privateFile.string()};
    }
    std::ofstream out(publicFile, std::ios::binary);
    out << publicKey->base64() << '\n';
    if (!out.flush()) {
        // The private key was written first and is taken away again, so that a failed run does not
        // leave it without its public key. The error code form keeps a failed removal from
        // replacing the write error.
        std::error_code ignored;
        fs::remove(privateFile, ignored);
        return ToolError{"cannot write " + publicFile.string()};
    }
    return *publicKey;
}

ToolResult<SigningKey> loadSigningKey(const fs::path& file) {
    ToolResult<std::string> pem = readToolFile(file, KEY_FILE_LIMIT);
    if (!pem) {
        return ToolError{"cannot read the private key file " + file.string()};
    }
    // The BIO reads straight from the string's memory without a copy, so `pem` must stay unchanged
    // until the key is parsed and is wiped only afterwards. The callback replaces OpenSSL's own,
    // which would prompt on the terminal.
    BioPointer memory(BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())), BIO_free);
    KeyPointer key(
        memory ? PEM_read_bio_PrivateKey(memory.get(), nullptr, noPassphrase, nullptr) : nullptr,
        EVP_PKEY_free);
    OPENSSL_cleanse(pem->data(), pem->size());
    // PEM text can hold other key types, such as RSA, so the type is checked before the raw public
    // key is taken.
    std::optional<PublicKey> publicKey = key && EVP_PKEY_get_id(key.get()) == EVP_PKEY_ED25519
                                             ? publicPart(key.get())
                                             : std::nullopt;
    if (!publicKey) {
        return ToolError{file.string() + " is not an unencrypted Ed25519 private key"};
    }
    // release hands the only reference over to the shared pointer. Copies of a SigningKey then
    // share one EVP_PKEY, which is freed with the last of them.
    return SigningKey{std::shared_ptr<EVP_PKEY>(key.release(), EVP_PKEY_free), *publicKey};
}

ToolResult<PublicKey> readPublicKeyFile(const fs::path& file) {
    const ToolResult<std::string> text = readToolFile(file, KEY_FILE_LIMIT);
    if (!text) {
        return ToolError{"cannot read the public key file " + file.string()};
    }
    const std::optional<PublicKey> key = parsePublicKey(*text);
    if (!key) {
        return ToolError{file.string() + " is not a public key file (one line of Base64)"};
    }
    return *key;
}

ToolResult<Signature> sign(const SigningKey& key, const std::string& message) {
    Signature signature;
    // Set before signing, so that the error below can name the key.
    signature.keyId = key.publicKey.id();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    std::size_t length = signature.bytes.size();
    // Ed25519 hashes the message itself: no digest is named.
    if (!context ||
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.bytes.data(), &length,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1 ||
        length != signature.bytes.size()) {
        return ToolError{"cannot sign with key " + signature.keyId};
    }
    return signature;
}
