// The bandwidth limit of an update run against `curl --limit-rate`, side by side on the
// same files from the same nginx on loopback. Our run fetches 8 files at once through
// one limit shared by its connections; curl fetches them one after another, a process
// for each, held to the same rate. For each: the mean rate over the whole download and the worst
// (fastest) window of 20 seconds, both against the limit, which a run is to hold
// within 10 % over any 20 seconds.
//
//   rate_bench [SECONDS [RATE]]   a download of about SECONDS (default 60) at RATE
//                                 (default 2M), three rounds
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "network/rate_limit.h"
#include "nginx_server.h"
#include "published_game.h"
#include "tests/support/background_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int FILES = 8;
constexpr int ROUNDS = 3;
constexpr double WINDOW_S = 20;
constexpr double ALLOWED_OVER = 0.10;
constexpr auto POLL = std::chrono::milliseconds(100);

// Bytes received by a moment, seconds from the start of the download.
struct Sample {
    double seconds = 0;
    std::int64_t bytes = 0;
};

// Files of noise, which do not compress: their copies are as large as they are.
void generateNoise(const fs::path& game, std::int64_t total) {
    std::mt19937_64 random(2026);
    for (int i = 0; i < FILES; ++i) {
        fs::create_directories(game / "data");
        std::string bytes(static_cast<std::size_t>(total / FILES), '\0');
        for (char& byte : bytes) {
            byte = static_cast<char>(random());
        }
        std::ofstream(game / "data" / ("pack_" + std::to_string(i) + ".bin"), std::ios::binary)
            << bytes;
    }
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::int64_t bytesBelow(const fs::path& folder, const std::string& skippedSuffix) {
    std::int64_t total = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; it != end; it.increment(error)) {
        const bool skipped = !skippedSuffix.empty() && it->path().string().ends_with(skippedSuffix);
        if (!skipped && it->is_regular_file(error)) {
            total += static_cast<std::int64_t>(it->file_size(error));
        }
    }
    return total;
}

// Our run, its progress the size of what it has unpacked so far (the files do not
// compress, so as many bytes as arrived), looked at every POLL. The compressed copies
// it keeps on the disk beside them (".tavrin-download") are not counted.
std::vector<Sample> runOurs(const fs::path& tool, const fs::path& game, const std::string& server,
                            const std::string& rate) {
    fs::remove_all(game);
    fs::create_directories(game);
    BackgroundProcess run(
        tool, {"update", game.string(), "--server", server, "--json", "--limit-rate", rate});
    std::vector<Sample> samples{{0, 0}};
    const Clock::time_point start = Clock::now();
    for (bool ended = false; !ended;) {
        const std::optional<std::string> line = run.readLine(POLL);
        ended = line && line->find("\"final\":true") != std::string::npos;
        samples.push_back({secondsSince(start), bytesBelow(game, ".tavrin-download")});
    }
    return samples;
}

// The quoted value of each line of `config` that starts with `key`.
std::vector<std::string> configValues(const fs::path& config, const std::string& key) {
    std::ifstream in(config);
    std::vector<std::string> values;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(key)) {
            const std::size_t open = line.find('"');
            values.push_back(line.substr(open + 1, line.rfind('"') - open - 1));
        }
    }
    return values;
}

// curl, one process per file one after another, each held to the rate; its progress
// the size of what it has written, looked at every POLL.
std::vector<Sample> runCurl(const fs::path& config, const fs::path& fetched,
                            const std::string& rate, double giveUpSeconds) {
    fs::remove_all(fetched);
    fs::create_directories(fetched);
    const std::vector<std::string> urls = configValues(config, "url");
    const std::vector<std::string> outputs = configValues(config, "output");
    std::vector<Sample> samples{{0, 0}};
    const Clock::time_point start = Clock::now();
    for (std::size_t i = 0; i < urls.size() && secondsSince(start) < giveUpSeconds; ++i) {
        BackgroundProcess run("/usr/bin/curl",
                              {"-sS", "--fail", "--limit-rate", rate, "-o", outputs[i],
                               "--create-dirs", "-w", "done\n", urls[i]});
        for (bool done = false; !done && secondsSince(start) < giveUpSeconds;) {
            done = run.readLine(POLL).has_value();
            samples.push_back({secondsSince(start), bytesBelow(fetched, "")});
        }
    }
    return samples;
}

// The fastest mean rate over any stretch of at least WINDOW_S seconds between samples.
double worstWindow(const std::vector<Sample>& samples) {
    double worst = 0;
    std::size_t end = 0;
    for (std::size_t begin = 0; begin < samples.size(); ++begin) {
        while (end < samples.size() && samples[end].seconds - samples[begin].seconds < WINDOW_S) {
            ++end;
        }
        if (end == samples.size()) {
            break;
        }
        const double span = samples[end].seconds - samples[begin].seconds;
        worst = std::max(worst, (samples[end].bytes - samples[begin].bytes) / span);
    }
    return worst;
}

void report(const char* name, const std::vector<Sample>& samples, double limit) {
    const Sample& last = samples.back();
    const double mean = last.bytes / last.seconds;
    const double worst = worstWindow(samples);
    std::printf("%-34s %8.1f s %10.0f B/s (%5.3fx) %10.0f B/s (%5.3fx) %s\n", name, last.seconds,
                mean, mean / limit, worst, worst / limit,
                worst == 0                            ? "too short for a window"
                : worst <= limit * (1 + ALLOWED_OVER) ? "held"
                                                      : "NOT HELD");
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path tool = fs::canonical(argv[0]).parent_path().parent_path() / "tavrin-patch";
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    const std::string rateText = argc > 2 ? argv[2] : "2M";
    const std::optional<std::int64_t> rate = parseRateLimit(rateText);
    if (seconds <= WINDOW_S || !rate) {
        std::fprintf(stderr, "usage: rate_bench [SECONDS over %.0f [RATE, at least 16K]]\n",
                     WINDOW_S);
        return 2;
    }
    static ScratchDir scratch("tavrin-rate-bench-");
    const fs::path& root = scratch.path();
    generateNoise(root / "source", static_cast<std::int64_t>(seconds * *rate));
    publishVersion(root / "source", root / "server");
    fs::remove_all(root / "source");
    NginxServer nginx(root / "server", root / "nginx");
    writeCurlConfig(root / "curl.config", root / "server", nginx.address(), root / "fetched");
    std::printf("a limit of %s (%lld B/s) over %d files; the worst window is the fastest %.0f s\n",
                rateText.c_str(), static_cast<long long>(*rate), FILES, WINDOW_S);
    std::printf("%-34s %10s %25s %25s\n", "", "time", "mean rate", "worst window");
    for (int round = 0; round < ROUNDS; ++round) {
        report("tavrin-patch update --limit-rate",
               runOurs(tool, root / "game", nginx.address(), rateText), *rate);
        report("curl --limit-rate, file by file",
               runCurl(root / "curl.config", root / "fetched", rateText, 10 * seconds),
               static_cast<double>(*rate));
    }
    return 0;
}
