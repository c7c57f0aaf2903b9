// The two checksums of the file list in the form it carries them: SHA-256 digests as
// 64 lower-case hexadecimal digits, CRC-32 values as 8 upper-case ones. The CRC-32 is
// the one gzip uses, taken with the vector-instruction code of ISA-L, so that checking
// a file costs little more than reading it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "update/format/hex_digest.h"

// A digest taken over bytes as they come, so a download is hashed while it arrives.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const void* data, std::size_t size);
    // Adds the whole content of a file. False when it cannot be opened or read whole.
    bool addFile(const std::wstring& path);
    // The digest of everything added; empty when the library failed. Ends the digest.
    std::string hexDigest();

private:
    struct Context;
    std::unique_ptr<Context> context;
};

// The SHA-256 digest of bytes in memory.
std::string sha256Hex(std::string_view bytes);

// The SHA-256 digest of a file, read in blocks of 65,536 bytes. Empty when the file
// cannot be opened or read whole.
std::string fileSha256Hex(const std::wstring& path);

// The CRC-32 of gzip taken over bytes as they come; a new one is that of no bytes.
class Crc32 {
public:
    void add(const void* data, std::size_t size);
    // Adds `size` bytes whose own CRC-32 is `crc`, as if they had been added.
    void addCombined(std::uint32_t crc, std::int64_t size);
    std::uint32_t value() const { return crc; }
    // The value as the file list writes it.
    std::string hex() const { return crc32Hex(crc); }

private:
    std::uint32_t crc = 0;
};
