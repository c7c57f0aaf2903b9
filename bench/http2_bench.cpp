// Many small files from nginx speaking HTTP/2 over TLS, through a relay adding 30 ms
// per round trip, side by side in one run: `tavrin-patch update` over HTTP/2 (the
// run's downloads as streams of one connection), the same over HTTP/1.1 (from nginx's
// listener without HTTP/2), and `curl --parallel --http2` fetching the same copies
// with its default number of transfers at once.
//
//   http2_bench [MEBIBYTES [FILES [ROUNDS]]]   (defaults 69 (72 MB), 2000, 3)
//
// Targets: over HTTP/2 at most 0.5x the HTTP/1.1 update and at most 1.1x curl.
// The game is generated and published into a directory in the temporary folder, which
// goes at the end; nginx and the relays stop with the benchmark.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/latency_relay.h"
#include "bench/published_game.h"
#include "bench/update_contenders.h"
#include "tests/support/tls_nginx.h"

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds ONE_WAY_DELAY{15};
// curl's own default of transfers at once with --parallel, named in the report.
constexpr int CURL_DEFAULT_PARALLEL = 50;

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mebibytes = argc > 1 ? std::stoul(argv[1]) : 69;
    const std::size_t files = argc > 2 ? std::stoul(argv[2]) : 2000;
    const int rounds = argc > 3 ? std::stoi(argv[3]) : 3;
    const fs::path tool = fs::canonical(argv[0]).parent_path().parent_path() / "tavrin-patch";
    static ScratchDir scratch("tavrin-http2-bench");
    const fs::path root = scratch.path();
    publishGenerated(root, mebibytes, files);
    fs::create_directories(root / "nginx");
    TlsNginx nginx(root / "server", root / "nginx");
    if (!nginx.missing().empty() || !nginx.error().empty()) {
        std::fprintf(stderr, "%s%s\n", nginx.missing().c_str(), nginx.error().c_str());
        return 1;
    }
    LatencyRelay http2(nginx.port(), ONE_WAY_DELAY);
    LatencyRelay http1(nginx.http1Port(), ONE_WAY_DELAY);
    writeCurlConfig(root / "curl.config", root / "server", http2.address(), root / "fetched",
                    "https");
    std::vector<Contender> contenders = {
        updateContender("tavrin-patch update, HTTP/2", tool, root, "https://" + http2.address()),
        updateContender("tavrin-patch update, HTTP/1.1", tool, root, "https://" + http1.address()),
        curlContender(
            "curl --parallel --http2 (at most " + std::to_string(CURL_DEFAULT_PARALLEL) + ")", root,
            " --parallel --http2"),
    };
    compare("fresh update of " + std::to_string(files) + " files (" + std::to_string(mebibytes) +
                " MiB) from nginx over TLS through a relay adding " +
                std::to_string(2 * ONE_WAY_DELAY.count()) + " ms per round trip",
            contenders, rounds);
    const double ours = median(contenders[0].times);
    const double http1Ratio = ours / median(contenders[1].times);
    const double curlRatio = ours / median(contenders[2].times);
    std::printf("HTTP/2 against HTTP/1.1 %6.2fx (target at most 0.5x) %s\n", http1Ratio,
                http1Ratio <= 0.5 ? "met" : "NOT MET");
    std::printf("HTTP/2 against curl     %6.2fx (target at most 1.1x) %s\n", curlRatio,
                curlRatio <= 1.1 ? "met" : "NOT MET");
    return 0;
}
