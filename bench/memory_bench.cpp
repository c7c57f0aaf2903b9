// Peak memory of `tavrin-patch update` as a whole process, side by side with `curl`
// fetching the same bytes to /dev/null. A run's memory must follow neither what the
// server sends nor the size of the game's files: the target is under 64 MiB.
//
// Two cases: a server whose texts are far larger than any real one (a news text of
// NEWS_MEBIBYTES), and an empty directory brought up to a game of one file of
// FILE_MEBIBYTES.
//
// Usage: memory_bench [NEWS_MEBIBYTES [FILE_MEBIBYTES]]   (defaults 300, 1536)
// The data goes to a directory in the temporary folder, removed at the end.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/published_game.h"
#include "tests/support/test_http_server.h"
#include "update/format/server_files.h"

namespace fs = std::filesystem;

namespace {

constexpr double TARGET_MEBIBYTES = 64;

// Peak resident memory of a shell command in mebibytes, as GNU time reports it.
double peakMebibytes(const std::string& command, const fs::path& report) {
    const std::string timed = "/usr/bin/time -f %M -o '" + report.string() + "' sh -c \"" +
                              command + "\" >/dev/null 2>&1";
    if (std::system(timed.c_str()) == -1) {
        return -1;
    }
    // The last line holds the number; a failed command's status comes before it.
    std::ifstream in(report);
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
        last = line;
    }
    return last.empty() ? -1 : std::stod(last) / 1024;
}

// Our peak against curl's, and the target.
void printPeaks(const std::string& title, double ours, double curl) {
    std::printf("%s\n%-34s %12s %12s\n", title.c_str(), "contender", "peak MiB", "ours / this");
    std::printf("%-34s %12.1f %11.2fx\n", "tavrin-patch update", ours, 1.0);
    std::printf("%-34s %12.1f %11.2fx\n", "curl to /dev/null", curl, ours / curl);
    std::printf("target: under %.0f MiB: %s\n\n", TARGET_MEBIBYTES,
                ours > 0 && ours < TARGET_MEBIBYTES ? "met" : "NOT MET");
}

std::string updateCommand(const fs::path& tool, const fs::path& game, const std::string& server) {
    return tool.string() + " update " + game.string() + " --server " + server;
}

void oversizedNewsCase(const fs::path& tool, const fs::path& root, std::size_t newsMebibytes) {
    fs::create_directories(root / "source");
    fs::create_directories(root / "game");
    std::ofstream(root / "source/readme.txt") << "a small game\n";
    publishVersion(root / "source", root / "server");
    {
        std::ofstream news(root / "server" / serverPath({PATCH_FOLDER, NEWS_NAME}),
                           std::ios::binary);
        const std::string line(1023, 'n');
        for (std::size_t i = 0; i < newsMebibytes * 1024; ++i) {
            news << line << '\n';
        }
    }
    TestHttpServer server(root / "server");
    const fs::path report = root / "peak.txt";
    const double ours = peakMebibytes(updateCommand(tool, root / "game", server.address()), report);
    const double curl = peakMebibytes(
        "curl -s -o /dev/null http://" + server.url("/" + serverPath({PATCH_FOLDER, NEWS_NAME})),
        report);
    printPeaks("peak memory with a " + std::to_string(newsMebibytes) + " MiB news text", ours,
               curl);
}

// Repetitive records, as a game's data files hold, with a little noise in each. Long
// records compress quickly, which keeps publishing a large file short.
void writeLargeFile(const fs::path& path, std::size_t mebibytes) {
    static const std::string RECORD =
        " mesh 0.250 bone 12 anim vertex 1.000 0.500 0.250 normal 0.000 1.000 0.000 uv 0.125 "
        "0.875 weight 0.333 0.333 0.334 texture ";
    constexpr std::size_t BLOCK = 1 << 20;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(1536);
    std::string block;
    std::size_t record = 0;
    for (std::size_t left = mebibytes * BLOCK; left > 0; left -= block.size()) {
        block.clear();
        while (block.size() < BLOCK) {
            block += "record " + std::to_string(record++) + RECORD +
                     std::to_string(random() % 100000) + "\n";
        }
        block.resize(std::min(BLOCK, left));
        out << block;
    }
}

void largeFileCase(const fs::path& tool, const fs::path& root, std::size_t fileMebibytes) {
    writeLargeFile(root / "source/data/world.pak", fileMebibytes);
    publishVersion(root / "source", root / "server");
    fs::remove_all(root / "source");
    fs::create_directories(root / "game");
    TestHttpServer server(root / "server");
    const fs::path report = root / "peak.txt";
    const double ours = peakMebibytes(updateCommand(tool, root / "game", server.address()), report);
    const double curl = peakMebibytes(
        "curl -s -o /dev/null http://" + server.url("/patch/1/files/data/world.pak.gz"), report);
    // A run that did not finish would have been cheap: it must have brought the file.
    std::error_code missing;
    if (fs::file_size(root / "game/data/world.pak", missing) != fileMebibytes << 20) {
        std::fprintf(stderr, "the update did not bring the file\n");
        std::exit(1);
    }
    printPeaks("peak memory of an update to one file of " + std::to_string(fileMebibytes) + " MiB",
               ours, curl);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t newsMebibytes = argc > 1 ? std::stoul(argv[1]) : 300;
    const std::size_t fileMebibytes = argc > 2 ? std::stoul(argv[2]) : 1536;
    const fs::path tool = fs::canonical(argv[0]).parent_path().parent_path() / "tavrin-patch";
    // Static, so that it also goes when the run ends through std::exit.
    static ScratchDir scratch("tavrin-memory-bench");
    try {
        oversizedNewsCase(tool, scratch.path() / "news", newsMebibytes);
        fs::remove_all(scratch.path() / "news");
        largeFileCase(tool, scratch.path() / "large", fileMebibytes);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "memory_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
