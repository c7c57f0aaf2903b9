// Digests as the update server's texts carry them: SHA-256 as 64 lower-case
// hexadecimal digits, CRC-32 as 8 upper-case ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

// A SHA-256 digest of data that arrives in pieces.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const void* data, std::size_t size);
    // Ends the digest; nothing may be added afterwards.
    std::string hex();

private:
    evp_md_ctx_st* context;
};

std::string sha256Hex(std::string_view bytes);

std::string crcText(std::uint32_t crc);
