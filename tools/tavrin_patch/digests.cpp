/*
 * Wraps OpenSSL's incremental SHA-256 and renders digests and checksums as fixed-width hexadecimal
 * text.
 */
#include "tools/tavrin_patch/digests.h"

#include <openssl/evp.h>

#include <cstdio>
#include <new>

Sha256::Sha256() : context(EVP_MD_CTX_new()) {
    if (context == nullptr || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
        // A throwing constructor gets no destructor call, so the context is freed here; freeing
        // null does nothing.
        EVP_MD_CTX_free(context);
        throw std::bad_alloc();
    }
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(context);
}

void Sha256::add(const void* data, std::size_t size) {
    EVP_DigestUpdate(context, data, size);
}

std::string Sha256::hex() {
    static const char DIGITS[] = "0123456789abcdef";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // The high four bits come first, so byte 0xA7 becomes "a7".
        text.push_back(DIGITS[digest[i] >> 4]);
        text.push_back(DIGITS[digest[i] & 0x0F]);
    }
    return text;
}

std::string sha256Hex(std::string_view bytes) {
    Sha256 digest;
    digest.add(bytes.data(), bytes.size());
    return digest.hex();
}

std::string crcText(std::uint32_t crc) {
    char text[9];
    // Leading zeros are kept: 0x1F gives "0000001F", and the ninth char holds the terminator.
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(crc));
    return text;
}
