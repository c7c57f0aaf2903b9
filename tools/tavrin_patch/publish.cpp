#include "tools/tavrin_patch/publish.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "foundation/config_parser.h"
#include "tools/tavrin_patch/signed_tree.h"
#include "update/installed_version.h"
#include "update/updater.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t BLOCK_SIZE = 65536;

// A failure that ends the publish with a message for the operator.
struct PublishError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Streams take the path in the system's own form, also for names outside ASCII.
std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw PublishError("cannot read " + path.string());
    }
    std::string content;
    std::vector<char> buffer(BLOCK_SIZE);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        content.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    // A read error, unlike the end of the file, leaves the stream bad.
    if (in.bad()) {
        throw PublishError("cannot read " + path.string());
    }
    return content;
}

void writeWhole(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out.flush()) {
        throw PublishError("cannot write " + path.string());
    }
}

std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// `content` gzip-compressed at the highest level; the header carries no time, so the
// output is the same for the same input.
std::string gzipped(const std::string& content) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, MAX_WBITS + 16, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        throw PublishError("cannot start compression");
    }
    std::string compressed(deflateBound(&stream, static_cast<uLong>(content.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = static_cast<uInt>(compressed.size());
    const int result = deflate(&stream, Z_FINISH);
    compressed.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw PublishError("cannot compress");
    }
    return compressed;
}

struct ListedFile {
    std::string path;  // relative, `/` separators
    fs::path source;
};

std::vector<ListedFile> gameFiles(const fs::path& gameDir) {
    if (!fs::is_directory(gameDir)) {
        throw PublishError("not a directory: " + gameDir.string());
    }
    std::vector<ListedFile> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(gameDir)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::string relative = entry.path().lexically_relative(gameDir).generic_string();
        if (relative.find_first_of("\t\r\n") != std::string::npos) {
            throw PublishError("a file name with a tab or line break cannot be listed: " +
                               relative);
        }
        files.push_back({relative, entry.path()});
    }
    std::sort(files.begin(), files.end(),
              [](const ListedFile& a, const ListedFile& b) { return a.path < b.path; });
    return files;
}

// Builds patch/<version>/ in `versionDir`: the gzip copies and the file list.
void buildVersion(const std::vector<ListedFile>& files, const fs::path& versionDir) {
    std::string list;
    char crcText[9];
    for (const ListedFile& file : files) {
        std::string content = readWhole(file.source);
        if (content.size() > INT32_MAX) {
            throw PublishError("file too large (2 GiB or more): " + file.path);
        }
        const std::string compressed = gzipped(content);
        writeWhole(versionDir / "files" / (file.path + ".gz"), compressed);
        uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(content.data()),
                          static_cast<uInt>(content.size()));
        std::snprintf(crcText, sizeof crcText, "%08lX", crc);
        list += file.path + '\t' + std::to_string(content.size()) + '\t' +
                std::to_string(compressed.size()) + '\t' + crcText + '\t' + sha256Hex(compressed) +
                '\n';
    }
    writeWhole(versionDir / "checksumms.txt", list);
}

// Launcher fields of an earlier manifest, kept when no new launcher is published.
UpdateManifest previousLauncher(const fs::path& manifestPath, std::int32_t& launcherSize) {
    UpdateManifest manifest;
    manifest.launcherVersion = LAUNCHER_VERSION;
    launcherSize = 0;
    if (!fs::exists(manifestPath)) {
        return manifest;
    }
    std::istringstream text(readWhole(manifestPath));
    ConfigDocument document(text);
    try {
        document.parse();
    } catch (const std::runtime_error& error) {
        throw PublishError(manifestPath.string() + ": " + error.what());
    }
    manifest.launcherVersion = parseIntOrZero(document.root.value("launcher_version"));
    manifest.launcherChecksum = document.root.value("launcher_checksum");
    launcherSize = parseIntOrZero(document.root.value("launcher_size"));
    return manifest;
}

std::string manifestText(std::int32_t gameVersion, const UpdateManifest& launcher,
                         std::int32_t launcherSize) {
    return "game_version = " + std::to_string(gameVersion) + "\n" +
           "launcher_version = " + std::to_string(launcher.launcherVersion) + "\n" +
           "launcher_checksum = " + launcher.launcherChecksum + "\n" +
           "launcher_size = " + std::to_string(launcherSize) + "\n";
}

// Moves a finished directory into place, replacing an earlier one of that name.
void replaceDirectory(const fs::path& built, const fs::path& target) {
    fs::path old = target.parent_path() / ("." + target.filename().string() + ".old");
    fs::remove_all(old);
    if (fs::exists(target)) {
        fs::rename(target, old);
    }
    fs::rename(built, target);
    fs::remove_all(old);
}

void publishInto(const PublishOptions& options, const fs::path& staging) {
    const fs::path patch = options.serverRoot / "patch";
    std::vector<ListedFile> files = gameFiles(options.gameDir);
    std::string news = options.newsFile ? readWhole(*options.newsFile) : std::string();
    std::string launcher = options.launcherFile ? readWhole(*options.launcherFile) : std::string();

    buildVersion(files, staging / "version");
    std::int32_t launcherSize = 0;
    UpdateManifest launcherFields = previousLauncher(patch / "latest.txt", launcherSize);
    if (options.launcherFile) {
        launcherFields.launcherVersion = options.launcherVersion;
        launcherFields.launcherChecksum = sha256Hex(launcher);
        launcherSize = static_cast<std::int32_t>(launcher.size());
        writeWhole(staging / "latest_launcher.exe", launcher);
    }
    writeWhole(staging / "latest.txt", manifestText(options.version, launcherFields, launcherSize));
    if (auto failure = signTexts(staging / "latest.txt", staging / "version" / "checksumms.txt",
                                 options.version, options.signingKeys)) {
        throw PublishError(*failure);
    }
    if (options.newsFile) {
        writeWhole(staging / "news.txt", news);
    }

    // Everything is ready: move it into place, the manifest last, so that a client
    // never sees a version before its files.
    replaceDirectory(staging / "version", patch / std::to_string(options.version));
    // An unsigned manifest leaves no signature of an earlier one behind.
    if (options.signingKeys.empty()) {
        fs::remove(patch / "latest.txt.sig");
    }
    for (const char* name : {"news.txt", "latest_launcher.exe", "latest.txt.sig", "latest.txt"}) {
        if (fs::exists(staging / name)) {
            fs::rename(staging / name, patch / name);
        }
    }
}

}  // namespace

std::optional<std::string> publish(const PublishOptions& options) {
    if (options.version <= 0) {
        return "the game version must be a positive number";
    }
    if (options.launcherFile && options.launcherVersion <= 0) {
        return "--launcher needs a positive --launcher-version";
    }
    std::error_code error;
    fs::create_directories(options.serverRoot / "patch", error);
    if (error) {
        return "cannot create " + (options.serverRoot / "patch").string() + ": " + error.message();
    }
    fs::path staging = options.serverRoot / "patch" / ".publishing";
    fs::remove_all(staging, error);
    std::optional<std::string> failure;
    try {
        fs::create_directories(staging);
        publishInto(options, staging);
    } catch (const PublishError& e) {
        failure = e.what();
    } catch (const fs::filesystem_error& e) {
        failure = e.what();
    }
    fs::remove_all(staging, error);
    return failure;
}
