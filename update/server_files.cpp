/*
 * Builds the addresses of files on an update server by joining names with slashes and appending
 * fixed suffixes.
 */
#include "update/server_files.h"

std::string serverPath(std::initializer_list<std::string_view> names) {
    std::string path;
    bool first = true;
    for (std::string_view name : names) {
        // An empty name still gets its slash: {"a", "", "b"} gives "a//b".
        path += first ? "" : "/";
        path += name;
        first = false;
    }
    return path;
}

std::string versionFolderName(std::int32_t version) {
    return std::to_string(version);
}

std::string copyName(const std::string& listedPath) {
    return serverPath({COPIES_FOLDER, listedPath + COPY_SUFFIX});
}

std::string chunkIndexName(const std::string& listedPath) {
    return serverPath({CHUNK_INDEXES_FOLDER, listedPath + CHUNK_INDEX_SUFFIX});
}

std::string signatureName(const std::string& textPath) {
    return textPath + SIGNATURE_SUFFIX;
}
