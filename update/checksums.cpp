/*
 * Computes SHA-256 through OpenSSL and CRC-32 through ISA-L and writes both as hex text. Data can
 * be fed in pieces, and the one-shot helpers wrap the same `Sha256` object. A failed SHA-256 step
 * is remembered and surfaces as an empty string from `hexDigest`, so callers have to check for
 * that.
 */
#include "update/checksums.h"

#include <isa-l/crc.h>
#include <openssl/evp.h>

#include <cstdio>
#include <vector>

#include "platform/system.h"

namespace {

constexpr std::size_t READ_BLOCK_SIZE = 65536;

std::string toHex(const unsigned char* bytes, unsigned int count) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < count; ++i) {
        hex.push_back(DIGITS[bytes[i] >> 4]);
        hex.push_back(DIGITS[bytes[i] & 0x0F]);
    }
    return hex;
}

}  // namespace

struct Sha256::Context {
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    // Turns false at the first failed step, after which `add` does nothing.
    bool usable = digest != nullptr && EVP_DigestInit_ex(digest, EVP_sha256(), nullptr) == 1;

    ~Context() { EVP_MD_CTX_free(digest); }
};

Sha256::Sha256() : context(std::make_unique<Context>()) {}

// Defined here because `unique_ptr` needs the complete `Context` to delete it.
Sha256::~Sha256() = default;

void Sha256::add(const void* data, std::size_t size) {
    if (context->usable) {
        context->usable = EVP_DigestUpdate(context->digest, data, size) == 1;
    }
}

bool Sha256::addFile(const std::wstring& path) {
    std::FILE* file = platform::openFile(path, "rb");
    if (file == nullptr) {
        return false;
    }
    std::vector<unsigned char> block(READ_BLOCK_SIZE);
    std::size_t count = 0;
    // `fread` returns 0 both at the end of the file and on an error; `ferror` below tells them
    // apart.
    while ((count = std::fread(block.data(), 1, block.size(), file)) > 0) {
        add(block.data(), count);
    }
    // A digest of a file read only in part would blame the server for a local fault.
    const bool complete = !std::ferror(file);
    std::fclose(file);
    return complete;
}

std::string Sha256::hexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!context->usable || EVP_DigestFinal_ex(context->digest, digest, &length) != 1) {
        return {};
    }
    // A finalised context takes no more data, so a second call returns an empty string.
    context->usable = false;
    return toHex(digest, length);
}

std::string sha256Hex(std::string_view bytes) {
    Sha256 digest;
    digest.add(bytes.data(), bytes.size());
    return digest.hexDigest();
}

std::string fileSha256Hex(const std::wstring& path) {
    Sha256 digest;
    return digest.addFile(path) ? digest.hexDigest() : std::string();
}

std::string crc32Hex(std::uint32_t crc) {
    // Eight digits and the terminating null; 255 becomes "000000FF".
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(crc));
    return hex;
}

void Crc32::add(const void* data, std::size_t size) {
    // The previous result is the seed, so consecutive blocks give the checksum of the joined data.
    crc = crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), size);
}
