// SHA-256 digests as the update server's texts carry them: 64 lower-case hexadecimal
// digits.
#pragma once

#include <cstddef>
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
