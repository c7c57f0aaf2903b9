// Downloading the files the local check marked, verifying each compressed copy by its
// SHA-256 digest and unpacking it over the game file (`Updater::downloadFiles`), and
// the two file helpers it is built on.
#pragma once

#include <string>

// The SHA-256 digest of a file as 64 lower-case hexadecimal digits, read in blocks of
// 65,536 bytes. Empty when the file cannot be opened or read.
std::string fileSha256Hex(const std::wstring& path);

// Unpacks the gzip file `compressed` into `target`, truncating it first. Input that is
// not in gzip form is copied unchanged. True when the whole target was written.
bool gunzipFile(const std::wstring& compressed, const std::wstring& target);
