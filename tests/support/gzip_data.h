// Compressed copies and checksums made with zlib, the reference the program's own
// unpacking and checking are held to.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One gzip member of `content`; with `named`, its header also carries a file name, a
// comment and the header's own CRC.
std::string gzipMember(const std::string& content, bool named = false);

// The CRC-32 of `content` as the file list writes it: 8 upper-case hexadecimal digits.
std::string crcHexOf(const std::string& content);

// Content that compresses, but not to nothing.
std::string sampleContent(std::size_t size);

// A file as a server could serve it as a compressed copy, and what a reader of gzip
// files must make of it: whole (complete gzip members, or content that is not gzip and
// stands for itself) with `content`, or broken. Shared by the launcher's unpacking
// tests and the tool's check of published copies, which must agree on every one.
struct GzipFixture {
    const char* name;
    std::string file;
    bool whole;
    std::string content;  // when whole
};

// The cases where a gzip reader could choose otherwise.
std::vector<GzipFixture> gzipFixtures();
