// `tavrin-patch update` as a whole process against the peer tools on the same data:
// bringing an empty directory up to date against one `curl` process fetching every
// compressed copy, and a full check of a complete directory against
// `rhash --crc32 -c` and plain reading (`cat` to /dev/null).
//
// Usage: tool_bench [MEBIBYTES [FILES [ROUNDS]]]   (defaults 1024, 300, 3)
// The game is generated and published into the temporary directory and removed at
// the end; tavrin-patch is taken from the build directory beside this program.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/paths.h"
#include "tests/support/test_http_server.h"
#include "tools/tavrin_patch/publish.h"

namespace fs = std::filesystem;

namespace {

// Half noise (compressed textures and sounds), half repetitive records.
std::string makeContent(std::mt19937_64& random, std::size_t size) {
    std::string content;
    content.reserve(size);
    while (content.size() < size) {
        const std::size_t length = std::min<std::size_t>(65536, size - content.size());
        if (random() % 2 == 0) {
            for (std::size_t i = 0; i < length; ++i) {
                content.push_back(static_cast<char>(random()));
            }
        } else {
            static const std::string RECORD = "mesh 0.250 bone 12 texture anim\n";
            for (std::size_t i = 0; i < length; ++i) {
                content.push_back(RECORD[i % RECORD.size()]);
            }
        }
    }
    return content;
}

void generateGame(const fs::path& game, std::size_t mebibytes, std::size_t files) {
    std::mt19937_64 random(2026);
    const std::size_t average = mebibytes * 1024 * 1024 / files;
    for (std::size_t i = 0; i < files; ++i) {
        fs::path path = game / (i % 5 == 0 ? "Sound Files" : "data") /
                        ("d" + std::to_string(i % 17)) / ("file_" + std::to_string(i) + ".bin");
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            << makeContent(random, average / 2 + random() % average);
    }
}

struct Listed {
    std::string path;
    std::string crc;
};

std::vector<Listed> readList(const fs::path& list) {
    std::vector<Listed> files;
    std::ifstream in(list, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Listed file;
        std::string size;
        std::string compressed;
        std::getline(fields, file.path, '\t');
        std::getline(fields, size, '\t');
        std::getline(fields, compressed, '\t');
        std::getline(fields, file.crc, '\t');
        files.push_back(file);
    }
    return files;
}

double timed(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

struct Contender {
    std::string name;
    std::function<void()> prepare;
    std::function<void()> run;
    std::vector<double> times;
};

void compare(const std::string& title, std::vector<Contender>& contenders, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < contenders.size(); ++i) {
            Contender& c = contenders[round % 2 == 0 ? i : contenders.size() - 1 - i];
            c.prepare();
            c.times.push_back(timed(c.run));
        }
    }
    const double ours = median(contenders[0].times);
    std::printf("%s (median of %d rounds)\n%-34s %9s %12s\n", title.c_str(), rounds, "contender",
                "seconds", "ours / this");
    for (const Contender& c : contenders) {
        std::printf("%-34s %9.3f %11.2fx\n", c.name.c_str(), median(c.times),
                    ours / median(c.times));
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mebibytes = argc > 1 ? std::stoul(argv[1]) : 1024;
    const std::size_t fileCount = argc > 2 ? std::stoul(argv[2]) : 300;
    const int rounds = argc > 3 ? std::stoi(argv[3]) : 3;
    const fs::path tool = fs::canonical(argv[0]).parent_path().parent_path() / "tavrin-patch";
    const fs::path root =
        fs::temp_directory_path() / ("tavrin-tool-bench-" + std::to_string(getpid()));
    const fs::path source = root / "source";
    const fs::path game = root / "game";
    const fs::path fetched = root / "fetched";
    generateGame(source, mebibytes, fileCount);
    PublishOptions options{source, root / "server", 1, std::nullopt, std::nullopt, 0};
    if (auto failure = publish(options)) {
        std::fprintf(stderr, "publish failed: %s\n", failure->c_str());
        return 1;
    }
    const std::vector<Listed> files = readList(root / "server/patch/1/checksumms.txt");
    TestHttpServer server(root / "server");
    std::ofstream config(root / "curl.config");
    std::ofstream sfv(source / "list.sfv");
    for (const Listed& file : files) {
        config << "url = \"http://"
               << server.url(replaceAll("/patch/1/files/" + file.path + ".gz", " ", "%20"))
               << "\"\noutput = \"" << (fetched / (file.path + ".gz")).string() << "\"\n";
        sfv << file.path << ' ' << file.crc << '\n';
    }
    config.close();
    sfv.close();

    const std::string update = "'" + tool.string() + "' update '" + game.string() + "' --server " +
                               server.address() + " >/dev/null 2>&1";
    auto emptyDir = [](const fs::path& dir) {
        return [dir] {
            fs::remove_all(dir);
            fs::create_directories(dir);
            shell("sync");
        };
    };
    std::vector<Contender> download = {
        {"tavrin-patch update (empty dir)", emptyDir(game), [&] { shell(update); }, {}},
        {"curl, one process, every copy",
         emptyDir(fetched),
         [&] {
             shell("curl -sSf --create-dirs --config '" + (root / "curl.config").string() + "'");
         },
         {}},
    };
    compare("update of an empty directory", download, rounds);

    fs::remove_all(game);
    fs::copy(source, game, fs::copy_options::recursive);
    auto warm = [&] { shell("find '" + game.string() + "' -type f -exec cat {} + >/dev/null"); };
    std::vector<Contender> check = {
        {"tavrin-patch update --full-check", warm, [&] { shell(update + " --full-check"); }, {}},
        {"rhash --crc32 -c",
         warm,
         [&] { shell("cd '" + game.string() + "' && rhash --crc32 -c list.sfv >/dev/null"); },
         {}},
        {"cat to /dev/null",
         warm,
         [&] { shell("find '" + game.string() + "' -type f -exec cat {} + >/dev/null"); },
         {}},
    };
    compare("full check of a complete directory", check, rounds);
    fs::remove_all(root);
    return 0;
}
