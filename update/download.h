// Downloading the files the local check marked (`Updater::downloadFiles`): each into a
// staging file, hashed while it arrives and verified by its SHA-256 digest, unpacked
// into a second staging file and checked against the listed size and CRC-32, and only
// then moved over the game file. Every failure keeps the old file and leaves nothing.
// The workers are in update/download_phase.h, the way one file is obtained in
// update/entry_fetch.h, and what each outcome tells the player in update/file_outcome.h.
#pragma once

#include <cstdint>

// The most a launcher download may be, so a wrong answer cannot fill the disk.
constexpr std::int64_t MAX_LAUNCHER_BYTES = 512LL * 1024 * 1024;
