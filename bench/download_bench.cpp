// The download phase against the curl command on the same files from the same
// loopback server, one connection per file.
//
//   download_bench generate DIR FILES MIB   writes a game of about MIB MiB in FILES
//                                           files, its gzip copies and their list
//   download_bench run DIR ROUNDS           times each contender ROUNDS times and
//                                           prints the medians and their ratios
//
// The contenders: `downloadFiles` (transfer, SHA-256 check and unpacking),
// the bare transfers of `HttpTransfer::downloadToFile` for the same files, one `curl`
// process fetching every compressed copy to disk, and, to show what the overlap saves,
// the SHA-256 check and unpacking alone, one file after another, reading the server's
// copies. The server closes each connection after its response, so every file is a
// connection of its own.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/paths.h"
#include "network/http_transfer.h"
#include "tests/support/test_http_server.h"
#include "update/download/free_space.h"
#include "update/download/unpack.h"
#include "update/format/checksums.h"
#include "update/format/file_list.h"
#include "update/format/server_files.h"
#include "update/run_context.h"
#include "update/updater.h"

namespace {

namespace fs = std::filesystem;

// The version folder of the generated game, under the server root.
const std::string PATCH_DIR = serverPath({PATCH_FOLDER, versionFolderName(1)});
constexpr std::size_t SEGMENT = 64 * 1024;

// Game-like content: stretches of noise (compressed textures, sound) between
// stretches of repetitive records that compress well.
std::string makeContent(std::mt19937_64& random, std::size_t size) {
    static const char* WORDS[] = {"mesh ", "bone ", "0.250 ", "texture ", "anim ", "12 ", "\n"};
    std::string content;
    content.reserve(size);
    while (content.size() < size) {
        std::size_t length = std::min(SEGMENT, size - content.size());
        if (random() % 2 == 0) {
            for (std::size_t i = 0; i < length; i += 8) {
                std::uint64_t value = random();
                content.append(reinterpret_cast<const char*>(&value),
                               std::min<std::size_t>(8, length - i));
            }
        } else {
            std::string words;
            while (words.size() < length) {
                words += WORDS[random() % std::size(WORDS)];
            }
            content.append(words, 0, length);
        }
    }
    return content;
}

std::string listedPath(std::size_t index) {
    std::ostringstream path;
    // Some folders carry spaces, as real games do.
    path << (index % 5 == 0 ? "Sound Files/" : "data/") << "d" << index % 17 << "/file_" << index
         << ".bin";
    return path.str();
}

int generate(const fs::path& dir, std::size_t files, std::size_t mebibytes) {
    std::mt19937_64 random(20240601);
    const std::size_t average = mebibytes * 1024 * 1024 / files;
    std::ofstream list(dir / "list.txt", std::ios::binary);
    std::uint64_t packed = 0;
    for (std::size_t i = 0; i < files; ++i) {
        std::size_t size = average / 2 + random() % average;
        const std::string path = listedPath(i);
        const fs::path copy = dir / "server" / PATCH_DIR / copyName(path);
        fs::create_directories(copy.parent_path());
        std::string content = makeContent(random, size);
        gzFile out = gzopen(copy.c_str(), "wb");
        if (out == nullptr || gzwrite(out, content.data(), static_cast<unsigned>(size)) <= 0 ||
            gzclose(out) != Z_OK) {
            std::cerr << "cannot write " << copy << "\n";
            return 1;
        }
        auto compressed = fs::file_size(copy);
        packed += compressed;
        const auto crc = crc32(0L, reinterpret_cast<const Bytef*>(content.data()),
                               static_cast<uInt>(content.size()));
        list << listLine(
            {path, static_cast<std::int64_t>(size), static_cast<std::int64_t>(compressed),
             crc32Hex(static_cast<std::uint32_t>(crc)), fileSha256Hex(copy.wstring())});
    }
    std::cout << "generated " << files << " files, " << mebibytes << " MiB, "
              << packed / (1024 * 1024) << " MiB compressed\n";
    return 0;
}

std::vector<ListedFile> readList(const fs::path& dir) {
    std::vector<ListedFile> files;
    std::ifstream list(dir / "list.txt", std::ios::binary);
    for (std::string line; std::getline(list, line);) {
        if (std::optional<ListedFile> file = parseListLine(line)) {
            files.push_back(*file);
        }
    }
    return files;
}

void resetDirectory(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Let the writes of the previous contender reach the disk before the next starts.
    std::system("sync");
}

double seconds(const std::function<bool()>& run) {
    auto start = std::chrono::steady_clock::now();
    if (!run()) {
        std::cerr << "a contender failed\n";
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool runUpdater(const TestHttpServer& server, const std::vector<ListedFile>& files,
                const fs::path& game) {
    std::vector<ListEntry> entries;
    std::int64_t bytes = 0;
    for (const ListedFile& file : files) {
        ListEntry entry;
        entry.path = file.path;
        entry.size = file.size;
        entry.compressedSize = file.compressedSize;
        entry.crc = file.crc;
        entry.sha256 = file.sha256;
        entry.needsUpdate = true;
        entries.push_back(entry);
        bytes += file.compressedSize;
    }
    Updater updater(game.wstring());
    RunContext run = updater.beginRun();
    DownloadResult result =
        downloadFiles(run.downloadRequest(server.url(std::string("/") + PATCH_DIR)), entries,
                      {0, static_cast<std::int32_t>(entries.size()), bytes},
                      measureSpace(game.wstring(), entries));
    return result.problems == 0;
}

bool runTransfers(const TestHttpServer& server, const std::vector<ListedFile>& files,
                  const fs::path& out) {
    std::atomic<std::int64_t> fileBytes{0};
    std::atomic<std::int64_t> phaseBytes{0};
    for (const ListedFile& file : files) {
        std::string address = server.url("/" + serverPath({PATCH_DIR, copyName(file.path)}));
        const FileDownload download{&fileBytes, &phaseBytes, file.compressedSize, {}};
        if (!HttpTransfer::downloadToFile(address, (out / (file.path + ".gz")).wstring(), download)
                 .succeeded()) {
            return false;
        }
    }
    return true;
}

// The local work of the phase without the network: verifying and unpacking the
// server's own copies.
bool runLocalWork(const fs::path& dir, const std::vector<ListedFile>& files, const fs::path& out) {
    for (const ListedFile& file : files) {
        fs::path copy = dir / "server" / PATCH_DIR / copyName(file.path);
        fs::path target = out / file.path;
        fs::create_directories(target.parent_path());
        if (fileSha256Hex(copy.wstring()) != file.sha256 ||
            gunzipFile(copy.wstring(), target.wstring(), UnpackedFile{file.size, file.crc}) !=
                UnpackOutcome::Unpacked) {
            return false;
        }
    }
    return true;
}

// One curl process; its configuration names every address and output file.
fs::path writeCurlConfig(const TestHttpServer& server, const std::vector<ListedFile>& files,
                         const fs::path& dir, const fs::path& out) {
    fs::path config = dir / "curl.config";
    std::ofstream text(config, std::ios::binary);
    for (const ListedFile& file : files) {
        std::string address = server.url("/" + serverPath({PATCH_DIR, copyName(file.path)}));
        text << "url = \"http://" << replaceAll(address, " ", "%20") << "\"\n";
        text << "output = \"" << (out / (file.path + ".gz")).string() << "\"\n";
    }
    return config;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int run(const fs::path& dir, int rounds) {
    HttpTransfer::initialise();
    const std::vector<ListedFile> files = readList(dir);
    double mebibytes = 0;
    for (const ListedFile& file : files) {
        mebibytes += file.compressedSize / (1024.0 * 1024.0);
    }
    TestHttpServer server(dir / "server");
    const fs::path out = dir / "out";
    const fs::path config = writeCurlConfig(server, files, dir, out);
    const std::string curl =
        "curl --silent --show-error --fail --create-dirs --config '" + config.string() + "'";

    struct Contender {
        std::string name;
        std::function<bool()> run;
        std::vector<double> times;
    };
    std::vector<Contender> contenders = {
        {"curl command", [&] { return std::system(curl.c_str()) == 0; }, {}},
        {"HttpTransfer::downloadToFile", [&] { return runTransfers(server, files, out); }, {}},
        {"downloadFiles", [&] { return runUpdater(server, files, out); }, {}},
        {"check and unpack alone, serial", [&] { return runLocalWork(dir, files, out); }, {}},
    };
    for (int round = 0; round < rounds; ++round) {
        // Alternate the order so that no contender always runs on a warmer machine.
        for (std::size_t i = 0; i < contenders.size(); ++i) {
            Contender& contender = contenders[round % 2 == 0 ? i : contenders.size() - 1 - i];
            resetDirectory(out);
            contender.times.push_back(seconds(contender.run));
        }
    }
    fs::remove_all(out);

    const double peer = median(contenders[0].times);
    std::printf("download phase: %zu files, %.0f MiB compressed, median of %d rounds\n",
                files.size(), mebibytes, rounds);
    std::printf("%-30s %9s %12s %9s\n", "contender", "seconds", "MiB/s (gz)", "vs curl");
    for (const Contender& contender : contenders) {
        double time = median(contender.times);
        std::printf("%-30s %9.3f %12.0f %8.2fx\n", contender.name.c_str(), time, mebibytes / time,
                    time / peer);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "generate" && argc == 5) {
        return generate(argv[2], std::stoul(argv[3]), std::stoul(argv[4]));
    }
    if (command == "run" && argc == 4) {
        return run(argv[2], std::stoi(argv[3]));
    }
    std::cerr << "usage: download_bench generate DIR FILES MIB | run DIR ROUNDS\n";
    return 2;
}
