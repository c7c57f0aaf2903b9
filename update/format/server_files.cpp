/*
 * Builds the relative names and addresses of an update tree. The address functions encode the
 * listed path first and then call the matching name function, so folder and suffix are the same in
 * both forms.
 */
#include "update/format/server_files.h"

namespace {

// The listed path with the bytes an address would read otherwise percent-encoded.
std::string addressOfListedPath(const std::string& listedPath) {
    static constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : listedPath) {
        // Where char is signed, bytes from 0x80 up would be negative, pass the test for blanks and
        // be encoded; as unsigned values they are kept unchanged.
        const auto byte = static_cast<unsigned char>(c);
        // The percent sign is encoded too, so a name holding "%20" becomes "%2520" and decodes
        // back to itself.
        if (byte <= ' ' || byte == 0x7F || c == '#' || c == '?' || c == '%') {
            encoded += '%';
            encoded += HEX_DIGITS[byte >> 4];
            encoded += HEX_DIGITS[byte & 0x0F];
        } else {
            encoded += c;
        }
    }
    return encoded;
}

}  // namespace

std::string serverPath(std::initializer_list<std::string_view> names) {
    std::string path;
    bool first = true;
    for (std::string_view name : names) {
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

std::string copyAddress(const std::string& listedPath) {
    return copyName(addressOfListedPath(listedPath));
}

std::string chunkIndexAddress(const std::string& listedPath) {
    return chunkIndexName(addressOfListedPath(listedPath));
}

std::string signatureName(const std::string& textPath) {
    return textPath + SIGNATURE_SUFFIX;
}
