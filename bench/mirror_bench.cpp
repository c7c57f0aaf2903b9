// `tavrin-patch update` of an empty directory from three servers holding the same tree,
// one down (nothing listening), one slow (a relay adding round-trip time) and one
// healthy, against the same update from the healthy server alone.
//
// Usage: mirror_bench [MEBIBYTES [FILES [ROUNDS [ONE-WAY-MS]]]]   (defaults 256, 300, 3, 50)
// The game is generated and published into a directory in the temporary folder, which
// goes at the end; tavrin-patch is taken from the build directory beside this program.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/latency_relay.h"
#include "bench/published_game.h"
#include "tests/support/test_http_server.h"

namespace fs = std::filesystem;

// Nothing listens on this port of the loopback address.
constexpr const char* DOWN_SERVER = "127.0.0.1:1";

int main(int argc, char** argv) {
    const std::size_t mebibytes = argc > 1 ? std::stoul(argv[1]) : 256;
    const std::size_t fileCount = argc > 2 ? std::stoul(argv[2]) : 300;
    const int rounds = argc > 3 ? std::stoi(argv[3]) : 3;
    const std::chrono::milliseconds oneWay{argc > 4 ? std::stoi(argv[4]) : 50};
    const fs::path tool = fs::canonical(argv[0]).parent_path().parent_path() / "tavrin-patch";
    static ScratchDir scratch("tavrin-mirror-bench");
    const fs::path root = scratch.path();
    const fs::path game = root / "game";
    generateGame(root / "source", mebibytes, fileCount);
    publishVersion(root / "source", root / "server");
    TestHttpServer healthy(root / "server");
    TestHttpServer behindRelay(root / "server");
    healthy.keepConnectionsAlive();
    behindRelay.keepConnectionsAlive();
    LatencyRelay slow(behindRelay.port(), oneWay);

    auto update = [&](const std::string& servers) {
        return [&tool, &game, servers] {
            shell("'" + tool.string() + "' update '" + game.string() + "' --server '" + servers +
                  "' >/dev/null 2>&1");
        };
    };
    auto emptyGame = [&game] {
        fs::remove_all(game);
        fs::create_directories(game);
        shell("sync");
    };
    std::vector<Contender> contenders = {
        {"down, slow and healthy mirrors",
         emptyGame,
         update(std::string(DOWN_SERVER) + " " + slow.address() + " " + healthy.address()),
         {}},
        {"the healthy mirror alone", emptyGame, update(healthy.address()), {}},
    };
    compare("update of an empty directory", contenders, rounds);
    return 0;
}
