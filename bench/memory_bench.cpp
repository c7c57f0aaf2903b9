// Peak memory of `tavrin-patch update` as a whole process against a server whose texts
// are far larger than any real one (a news text of NEWS_MEBIBYTES), side by side with
// `curl` fetching the same text to /dev/null. A run's memory must not follow what the
// server sends: the target is under 64 MiB.
//
// Usage: memory_bench [NEWS_MEBIBYTES]   (default 300)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/test_http_server.h"
#include "tools/tavrin_patch/publish.h"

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

}  // namespace

int main(int argc, char** argv) {
    const std::size_t newsMebibytes = argc > 1 ? std::stoul(argv[1]) : 300;
    const fs::path tool = fs::canonical(argv[0]).parent_path().parent_path() / "tavrin-patch";
    const fs::path root =
        fs::temp_directory_path() / ("tavrin-memory-bench-" + std::to_string(getpid()));
    fs::create_directories(root / "source");
    fs::create_directories(root / "game");
    std::ofstream(root / "source/readme.txt") << "a small game\n";
    PublishOptions options{root / "source", root / "server", 1, std::nullopt, std::nullopt, 0};
    if (auto failure = publish(options)) {
        std::fprintf(stderr, "publish failed: %s\n", failure->c_str());
        return 1;
    }
    {
        std::ofstream news(root / "server/patch/news.txt", std::ios::binary);
        const std::string line(1023, 'n');
        for (std::size_t i = 0; i < newsMebibytes * 1024; ++i) {
            news << line << '\n';
        }
    }
    TestHttpServer server(root / "server");
    const fs::path report = root / "peak.txt";
    const double ours = peakMebibytes(
        tool.string() + " update " + (root / "game").string() + " --server " + server.address(),
        report);
    const double curl =
        peakMebibytes("curl -s -o /dev/null http://" + server.url("/patch/news.txt"), report);

    std::printf("peak memory with a %zu MiB news text\n%-34s %12s %12s\n", newsMebibytes,
                "contender", "peak MiB", "ours / this");
    std::printf("%-34s %12.1f %11.2fx\n", "tavrin-patch update", ours, 1.0);
    std::printf("%-34s %12.1f %11.2fx\n", "curl to /dev/null", curl, ours / curl);
    std::printf("target: under %.0f MiB: %s\n\n", TARGET_MEBIBYTES,
                ours > 0 && ours < TARGET_MEBIBYTES ? "met" : "NOT MET");
    fs::remove_all(root);
    return 0;
}
