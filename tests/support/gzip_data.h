// Compressed copies and checksums made with zlib, the reference the program's own
// unpacking and checking are held to.
#pragma once

#include <cstddef>
#include <string>

// One gzip member of `content`; with `named`, its header also carries a file name, a
// comment and the header's own CRC.
std::string gzipMember(const std::string& content, bool named = false);

// The CRC-32 of `content` as the file list writes it: 8 upper-case hexadecimal digits.
std::string crcHexOf(const std::string& content);

// Content that compresses, but not to nothing.
std::string sampleContent(std::size_t size);
