// `tavrin-patch update` of an empty directory as a whole process, against curl
// fetching the same compressed copies from the same nginx, side by side in one run.
//
//   transfer_bench loopback [MEBIBYTES [FILES [ROUNDS]]]   (defaults 1024, 300, 3)
//     nginx on loopback, against one curl process fetching every copy in turn.
//     Target: at most 2.0x the curl process. `--connections 1` is shown beside it.
//   transfer_bench latency [MEBIBYTES [FILES [ROUNDS]]]    (defaults 69 (72 MB), 2000, 3)
//     Small files through a relay adding 30 ms per round trip, against curl fetching
//     8 at once (--parallel). Target: at most 1.2x. `--connections 8` is shown beside it.
//
// Without arguments both cases run at their defaults. The game is generated and
// published into a directory in the temporary folder, which goes at the end, also when
// a contender fails; nginx and the relay stop with the benchmark. tavrin-patch is taken
// from the build directory beside this program.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/latency_relay.h"
#include "bench/nginx_server.h"
#include "bench/published_game.h"
#include "bench/update_contenders.h"

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds ONE_WAY_DELAY{15};

struct Sizes {
    std::size_t mebibytes;
    std::size_t files;
    int rounds;
};

// The sizes from the command line after the case's name, else the defaults.
Sizes sizesFrom(int argc, char** argv, Sizes sizes) {
    if (argc > 2) {
        sizes.mebibytes = std::stoul(argv[2]);
    }
    if (argc > 3) {
        sizes.files = std::stoul(argv[3]);
    }
    if (argc > 4) {
        sizes.rounds = std::stoi(argv[4]);
    }
    return sizes;
}

// Each of our contenders against the peer at `peer`, with the target, and the load
// the machine was under.
void printVerdicts(const std::vector<Contender>& contenders, std::size_t peer, double limit) {
    const double theirs = median(contenders[peer].times);
    std::printf("against %s (target at most %.1fx)\n", contenders[peer].name.c_str(), limit);
    for (std::size_t i = 0; i < contenders.size(); ++i) {
        if (i == peer) {
            continue;
        }
        const double ratio = median(contenders[i].times) / theirs;
        std::printf("%-40s %8.2fx %12s\n", contenders[i].name.c_str(), ratio,
                    ratio <= limit ? "met" : "NOT MET");
    }
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("load average at the end: %.2f %.2f %.2f\n\n", load[0], load[1], load[2]);
}

void loopbackCase(const fs::path& tool, const fs::path& root, const Sizes& sizes) {
    publishGenerated(root, sizes.mebibytes, sizes.files);
    NginxServer nginx(root / "server", root / "nginx");
    writeCurlConfig(root / "curl.config", root / "server", nginx.address(), root / "fetched");
    std::vector<Contender> contenders = {
        updateContender("tavrin-patch update", tool, root, nginx.address()),
        updateContender("tavrin-patch update --connections 1", tool, root, nginx.address(),
                        " --connections 1"),
        curlContender("curl, one process, every copy", root, ""),
    };
    compare("fresh update of " + std::to_string(sizes.mebibytes) + " MiB in " +
                std::to_string(sizes.files) + " files from nginx on loopback",
            contenders, sizes.rounds);
    printVerdicts(contenders, 2, 2.0);
}

// Makes each contender add the connections it opens through the relay to its place in
// `opened`, over all its rounds.
void countConnections(std::vector<Contender>& contenders, const LatencyRelay& relay,
                      std::vector<std::size_t>& opened) {
    opened.assign(contenders.size(), 0);
    for (std::size_t i = 0; i < contenders.size(); ++i) {
        contenders[i].run = [run = contenders[i].run, &relay, &opened, i] {
            const std::size_t before = relay.connectionsRelayed();
            run();
            opened[i] += relay.connectionsRelayed() - before;
        };
    }
}

void latencyCase(const fs::path& tool, const fs::path& root, const Sizes& sizes) {
    publishGenerated(root, sizes.mebibytes, sizes.files);
    NginxServer nginx(root / "server", root / "nginx");
    LatencyRelay relay(nginx.port(), ONE_WAY_DELAY);
    writeCurlConfig(root / "curl.config", root / "server", relay.address(), root / "fetched");
    std::vector<Contender> contenders = {
        updateContender("tavrin-patch update", tool, root, relay.address()),
        updateContender("tavrin-patch update --connections 8", tool, root, relay.address(),
                        " --connections 8"),
        curlContender("curl --parallel --parallel-max 8", root, " --parallel --parallel-max 8"),
    };
    std::vector<std::size_t> opened;
    countConnections(contenders, relay, opened);
    compare("fresh update of " + std::to_string(sizes.files) + " files (" +
                std::to_string(sizes.mebibytes) + " MiB) through a relay adding " +
                std::to_string(2 * ONE_WAY_DELAY.count()) + " ms per round trip",
            contenders, sizes.rounds);
    for (std::size_t i = 0; i < contenders.size(); ++i) {
        std::printf("%-40s %6.1f connections per run\n", contenders[i].name.c_str(),
                    static_cast<double>(opened[i]) / sizes.rounds);
    }
    printVerdicts(contenders, 2, 1.2);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string which = argc > 1 ? argv[1] : "both";
    if (which != "both" && which != "loopback" && which != "latency") {
        std::fprintf(stderr,
                     "usage: transfer_bench [loopback|latency [MEBIBYTES [FILES "
                     "[ROUNDS]]]]\n");
        return 2;
    }
    const fs::path tool = fs::canonical(argv[0]).parent_path().parent_path() / "tavrin-patch";
    // Static, so that it also goes when a failing contender ends the run with std::exit.
    static ScratchDir scratch("tavrin-transfer-bench");
    try {
        if (which != "latency") {
            loopbackCase(tool, scratch.path() / "loopback", sizesFrom(argc, argv, {1024, 300, 3}));
            fs::remove_all(scratch.path() / "loopback");
        }
        if (which != "loopback") {
            latencyCase(tool, scratch.path() / "latency", sizesFrom(argc, argv, {69, 2000, 3}));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "transfer_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
