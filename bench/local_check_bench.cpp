// The local file check on about 1 GiB in a few hundred files, side by side with
// `rhash --crc32 -c`, a bare loop that reads the same files in 64 KiB blocks through
// the check's own CRC-32 (the limit for the check), and `cat` to /dev/null (plain
// reading). The listed CRC-32 values come from zlib, so the check is also held to it.
// The files are generated into the temporary directory, read once to warm the cache,
// timed several times in turn, and removed at the end.
//
// Usage: local_check_bench [MEBIBYTES [FILES [ROUNDS]]]   (defaults 1024, 300, 5)
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "update/format/checksums.h"
#include "update/local_check.h"
#include "update/text_fetch.h"
#include "update/updater.h"

namespace fs = std::filesystem;

namespace {

struct GeneratedFile {
    std::string path;  // relative, with `/`
    std::size_t size = 0;
    std::string crc;
};

// The generated tree; removed with everything in it when the benchmark ends.
class DataSet {
public:
    DataSet(std::size_t totalBytes, std::size_t fileCount) {
        std::random_device seed;
        root = fs::temp_directory_path() / ("tavrin-bench-" + std::to_string(seed()));
        fs::create_directories(root);
        generate(totalBytes, fileCount);
    }
    ~DataSet() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;

    fs::path root;
    std::vector<GeneratedFile> files;
    std::size_t totalBytes = 0;

    std::string patchList() const {
        std::string text;
        for (const GeneratedFile& file : files) {
            text += file.path + "\t" + std::to_string(file.size) + "\t1\t" + file.crc + "\t" +
                    std::string(64, '0') + "\n";
        }
        return text;
    }

private:
    void generate(std::size_t total, std::size_t count) {
        std::mt19937_64 random(42);
        // Sizes spread from half to one and a half times the mean.
        const std::size_t mean = total / count;
        std::uniform_int_distribution<std::size_t> sizes(mean / 2, mean + mean / 2);
        std::vector<std::uint64_t> block(CHECK_BLOCK_SIZE / sizeof(std::uint64_t));
        for (std::size_t i = 0; i < count; ++i) {
            GeneratedFile file;
            file.path = "d" + std::to_string(i % 16) + "/file" + std::to_string(i) + ".bin";
            file.size = sizes(random);
            fs::create_directories((root / file.path).parent_path());
            std::FILE* out = std::fopen((root / file.path).c_str(), "wb");
            if (out == nullptr) {
                throw std::runtime_error("cannot write " + (root / file.path).string());
            }
            uLong crc = crc32(0L, Z_NULL, 0);
            for (std::size_t left = file.size; left > 0;) {
                for (std::uint64_t& word : block) {
                    word = random();
                }
                const std::size_t part = std::min(left, CHECK_BLOCK_SIZE);
                std::fwrite(block.data(), 1, part, out);
                crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()),
                            static_cast<uInt>(part));
                left -= part;
            }
            std::fclose(out);
            char hex[9];
            std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(crc));
            file.crc = hex;
            totalBytes += file.size;
            files.push_back(std::move(file));
        }
        std::FILE* sfv = std::fopen((root / "list.sfv").c_str(), "w");
        for (const GeneratedFile& file : files) {
            std::fprintf(sfv, "%s %s\n", file.path.c_str(), file.crc.c_str());
        }
        std::fclose(sfv);
    }
};

// The limit: the same reading and digest as the check, without anything else.
void bareLoop(const DataSet& data) {
    std::vector<unsigned char> buffer(CHECK_BLOCK_SIZE);
    for (const GeneratedFile& file : data.files) {
        std::FILE* in = std::fopen((data.root / file.path).c_str(), "rb");
        if (in == nullptr) {
            throw std::runtime_error("cannot read " + file.path);
        }
        Crc32 crc;
        std::size_t count = 0;
        while ((count = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
            crc.add(buffer.data(), count);
        }
        std::fclose(in);
        if (file.crc != crc.hex()) {
            throw std::runtime_error("bare loop: digest differs for " + file.path);
        }
    }
}

// The check alone: the list is parsed once beforehand, as the pipeline does.
void localCheck(const DataSet& data, Updater& updater, const std::vector<ListEntry>& parsed) {
    std::vector<ListEntry> entries = parsed;
    LocalCheckResult result = checkLocalFiles(data.root.wstring(), updater.status, entries);
    if (result.toUpdate != 0 || result.notCheckable != 0 || entries.size() != data.files.size()) {
        throw std::runtime_error("local check: files found different");
    }
}

void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
}

struct Contender {
    std::string name;
    std::function<void()> run;
    std::vector<double> seconds;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mebibytes = argc > 1 ? std::stoul(argv[1]) : 1024;
    const std::size_t fileCount = argc > 2 ? std::stoul(argv[2]) : 300;
    const int rounds = argc > 3 ? std::stoi(argv[3]) : 5;
    try {
        std::fprintf(stderr, "generating %zu MiB in %zu files...\n", mebibytes, fileCount);
        DataSet data(mebibytes << 20, fileCount);
        Updater updater(data.root.wstring());
        const std::vector<ListEntry> parsed = parseFileList(updater.status, data.patchList());
        const std::string root = "'" + data.root.string() + "'";
        std::vector<Contender> contenders = {
            {"local check", [&] { localCheck(data, updater, parsed); }, {}},
            {"bare loop (limit)", [&] { bareLoop(data); }, {}},
            {"rhash --crc32 -c",
             [&] { shell("cd " + root + " && rhash --crc32 -c list.sfv >/dev/null"); },
             {}},
            {"cat >/dev/null",
             [&] { shell("find " + root + " -name '*.bin' -exec cat {} + >/dev/null"); },
             {}},
        };
        // One untimed round warms the cache; then the contenders take turns.
        for (Contender& contender : contenders) {
            contender.run();
        }
        for (int round = 0; round < rounds; ++round) {
            for (Contender& contender : contenders) {
                const auto start = std::chrono::steady_clock::now();
                contender.run();
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                contender.seconds.push_back(took.count());
            }
        }
        const double check = median(contenders[0].seconds);
        const double mib = static_cast<double>(data.totalBytes) / (1 << 20);
        std::printf("local check: %.0f MiB in %zu files, warm cache, median of %d rounds\n", mib,
                    data.files.size(), rounds);
        std::printf("%-20s %10s %10s %14s\n", "run", "seconds", "MiB/s", "check / run");
        for (const Contender& contender : contenders) {
            const double seconds = median(contender.seconds);
            std::printf("%-20s %10.3f %10.0f %13.2fx\n", contender.name.c_str(), seconds,
                        mib / seconds, check / seconds);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "local_check_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
