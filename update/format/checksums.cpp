#include "update/format/checksums.h"

#include <isa-l/crc.h>
#include <openssl/evp.h>

#include "foundation/paths.h"

struct Sha256::Context {
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    bool usable = digest != nullptr && EVP_DigestInit_ex(digest, EVP_sha256(), nullptr) == 1;

    ~Context() { EVP_MD_CTX_free(digest); }
};

Sha256::Sha256() : context(std::make_unique<Context>()) {}

Sha256::~Sha256() = default;

void Sha256::add(const void* data, std::size_t size) {
    if (context->usable) {
        context->usable = EVP_DigestUpdate(context->digest, data, size) == 1;
    }
}

bool Sha256::addFile(const std::wstring& path) {
    // A digest of a file read only in part would blame the server for a local fault.
    return readFileInBlocks(
        path, [this](const unsigned char* data, std::size_t size) { add(data, size); });
}

std::string Sha256::hexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!context->usable || EVP_DigestFinal_ex(context->digest, digest, &length) != 1) {
        return {};
    }
    context->usable = false;
    return lowerHex(digest, length);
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

void Crc32::add(const void* data, std::size_t size) {
    crc = crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), size);
}

namespace {

// The CRC-32 polynomial, bit-reversed as gzip uses it.
constexpr std::uint32_t CRC_POLYNOMIAL = 0xedb88320;

// The product of two polynomials modulo the CRC-32 polynomial, all bit-reversed.
std::uint32_t multiplyModulo(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (std::uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
        if ((a & bit) != 0) {
            product ^= b;
        }
        b = (b & 1) != 0 ? (b >> 1) ^ CRC_POLYNOMIAL : b >> 1;
    }
    return product;
}

// x to the power 8 * `bytes`, modulo the CRC-32 polynomial: what shifting a CRC-32
// past that many bytes multiplies it by.
std::uint32_t shiftFactor(std::int64_t bytes) {
    std::uint32_t factor = 1u << 31;  // x^0
    std::uint32_t square = 1u << 23;  // x^8, one byte
    for (std::uint64_t rest = static_cast<std::uint64_t>(bytes); rest != 0; rest >>= 1) {
        if ((rest & 1) != 0) {
            factor = multiplyModulo(factor, square);
        }
        square = multiplyModulo(square, square);
    }
    return factor;
}

}  // namespace

void Crc32::addCombined(std::uint32_t next, std::int64_t size) {
    crc = multiplyModulo(crc, shiftFactor(size)) ^ next;
}
