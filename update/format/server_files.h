// The names of an update server's tree, the counterpart of launcher_files.h on the
// other side: what publish writes, the launcher fetches, and verify and prune read.
//
//   patch/latest.txt                the manifest (manifest_format.h)
//   patch/latest.txt.sig            its signatures, when the tree is signed
//   patch/news.txt                  the news shown in the news panel
//   patch/latest_launcher.exe       the new launcher the manifest describes
//   patch/mirrors.txt               other servers holding the same tree (mirror_list.h)
//   patch/mirrors.txt.sig           its signatures
//   patch/N/checksumms.txt          the file list of game version N (file_list.h)
//   patch/N/checksumms.txt.sig      its signatures
//   patch/N/checksumms.txt.gz       its compressed copy (compressed_text.h)
//   patch/N/files/<path>.gz         the compressed copy of each listed file
//   patch/N/chunks.txt              the chunk list of game version N (chunk_list.h)
//   patch/N/chunks.txt.sig          its signatures
//   patch/N/chunks.txt.gz           its compressed copy
//   patch/N/chunks/<path>.idx       the chunk index of a listed file (chunk_index.h)
//
// Names are joined with `/`, the separator of addresses, which file-system paths on
// every system also take.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// The folder under the server root that holds everything of the tree.
constexpr const char* PATCH_FOLDER = "patch";
// In the patch folder.
constexpr const char* MANIFEST_NAME = "latest.txt";
constexpr const char* NEWS_NAME = "news.txt";
constexpr const char* NEW_LAUNCHER_NAME = "latest_launcher.exe";
constexpr const char* MIRRORS_NAME = "mirrors.txt";
// In a version folder.
constexpr const char* FILE_LIST_NAME = "checksumms.txt";
constexpr const char* COPIES_FOLDER = "files";
// A compressed copy is its listed path with this suffix, under COPIES_FOLDER.
constexpr const char* COPY_SUFFIX = ".gz";
constexpr const char* CHUNK_LIST_NAME = "chunks.txt";
constexpr const char* CHUNK_INDEXES_FOLDER = "chunks";
// A chunk index is its listed path with this suffix, under CHUNK_INDEXES_FOLDER.
constexpr const char* CHUNK_INDEX_SUFFIX = ".idx";
// A signed text's signature file is the text's name with this suffix.
constexpr const char* SIGNATURE_SUFFIX = ".sig";

// The names joined by `/`: an address or a path under the server root.
std::string serverPath(std::initializer_list<std::string_view> names);

// The folder of game version `version`, relative to the patch folder.
std::string versionFolderName(std::int32_t version);

// The compressed copy of the listed file `listedPath`, relative to its version folder.
std::string copyName(const std::string& listedPath);

// The address of that copy relative to its version folder: each name of the listed
// path with the bytes an address would read otherwise (blanks, control characters,
// `#`, `?`, `%`) percent-encoded, the separators between the names kept.
std::string copyAddress(const std::string& listedPath);

// The chunk index of the listed file `listedPath`, relative to its version folder.
std::string chunkIndexName(const std::string& listedPath);

// The address of that index relative to its version folder, encoded like copyAddress.
std::string chunkIndexAddress(const std::string& listedPath);

// The signature file of the text at `textPath`.
std::string signatureName(const std::string& textPath);
