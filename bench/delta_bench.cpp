// The update of a pack-file game from one version to the next, measured at the server
// side by side with the peer tools in one run: the bytes and requests nginx answered
// for `tavrin-patch update` (the changed chunks of changed packs), for xdelta3's
// per-file patches (the ideal: a patch made for this pair of versions), zsync, casync
// with 16 KiB chunks and zchunk; the chunked copies' size against gzip -9 of the same
// files; the same update through a relay limited to 20 Mbit/s with 30 ms round trips
// against its bytes divided by the link rate; and cutting and hashing the old packs
// against sha256sum of the same files.
//
//   delta_bench [PACKS [MEBIBYTES_PER_PACK [SEED]]]   (defaults 9, 40, the game's seed)
//
// Each edit pattern of the game generator (bench/pack_game.h) is a game of its own,
// updated by every contender; a last table sets the patterns side by side.
//
// Targets: bytes at most 1.15x xdelta3's and below zsync, casync and zchunk; the
// limited update within 1.15x of its bytes over the link rate; chunking and hashing at
// most 1.3x sha256sum; copies of packs at most 1.03x gzip -9's. The peers update only
// the packs that changed, as the tool does.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/delta_peers.h"
#include "bench/latency_relay.h"
#include "bench/nginx_server.h"
#include "bench/pack_game.h"
#include "bench/published_game.h"
#include "tools/tavrin_patch/publish/publish.h"
#include "update/format/chunking.h"

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds ONE_WAY_DELAY{15};
constexpr std::uint64_t LINK_BYTES_PER_SECOND = 20'000'000 / 8;
constexpr std::size_t READ_BLOCK = 1024 * 1024;

// Publishes `game` as the next version into `server`; a failure ends the benchmark.
void publishNext(const fs::path& game, const fs::path& server) {
    PublishOptions options;
    options.gameDir = game;
    options.serverRoot = server;
    if (const ToolResult<PublishSummary> published = publish(options); !published) {
        std::fprintf(stderr, "publish failed: %s\n", published.error().message.c_str());
        std::exit(1);
    }
}

void updateGame(const fs::path& tool, const fs::path& game, const std::string& server,
                const fs::path& log) {
    const std::string command = "env -u TAVRIN_CONNECTIONS " + shellQuoted(tool) + " update " +
                                shellQuoted(game) + " --server " + server;
    if (std::system((command + " >" + shellQuoted(log) + " 2>&1").c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::system(("tail -n 20 " + shellQuoted(log) + " >&2").c_str());
        std::exit(1);
    }
}

// The installed old version goes back in place, with its times kept.
void restoreOld(const fs::path& root) {
    fs::remove_all(root / "game");
    shell("cp -a " + shellQuoted(root / "game-old") + " " + shellQuoted(root / "game"));
}

PeerResult tavrinUpdate(const fs::path& tool, const fs::path& root, const std::string& server,
                        const ServerLog& log, const std::vector<std::string>& changed) {
    restoreOld(root);
    const ServerLog::Mark mark = log.mark();
    updateGame(tool, root / "game", server, root / "update.log");
    PeerResult result = log.countSince(mark, "tavrin-patch update");
    for (const std::string& pack : changed) {
        shell("cmp -s " + shellQuoted(root / "game" / pack) + " " +
              shellQuoted(root / "new" / pack));
    }
    std::printf("tavrin-patch update: %s", log.breakdownSince(mark).c_str());
    // The line is missing when every changed pack came whole.
    shell("grep 'Changed chunks only' " + shellQuoted(root / "update.log") + " || true");
    return result;
}

// The update through the limited relay, timed, against its bytes over the link rate.
void limitedLinkCase(const fs::path& tool, const fs::path& root, const NginxServer& nginx,
                     const ServerLog& log) {
    restoreOld(root);
    shell("sync");
    const double local =
        timed([&] { updateGame(tool, root / "game", nginx.address(), root / "local.log"); });
    LatencyRelay relay(nginx.port(), ONE_WAY_DELAY, LINK_BYTES_PER_SECOND);
    restoreOld(root);
    shell("sync");
    const ServerLog::Mark mark = log.mark();
    const double seconds =
        timed([&] { updateGame(tool, root / "game", relay.address(), root / "relay.log"); });
    const PeerResult result = log.countSince(mark, "through the relay");
    const double ideal = static_cast<double>(result.bytes) / LINK_BYTES_PER_SECOND;
    const double ratio = seconds / ideal;
    std::printf("== through a relay of 20 Mbit/s and %lld ms round trips\n",
                static_cast<long long>(2 * ONE_WAY_DELAY.count()));
    std::printf(
        "%.1f MB in %zu requests: %.2f s, bytes / link rate %.2f s: %.3fx (target at "
        "most 1.15x) %s\n",
        result.bytes / 1e6, result.requests, seconds, ideal, ratio,
        ratio <= 1.15 ? "met" : "NOT MET");
    std::printf("the same update from nginx on loopback, without the relay: %.2f s\n\n", local);
}

// Cuts every chunk of the files in `dir` and hashes it, as the launcher maps its old files.
// Returns how many chunks it cut.
std::size_t chunkAndHash(const fs::path& dir) {
    std::vector<char> block(READ_BLOCK);
    std::vector<ChunkHash> hashes;
    const ChunkSink sink = [&](std::span<const std::uint8_t> bytes) {
        // The hash is kept, as the chunk map keeps it, so its work cannot be left out.
        hashes.push_back(chunkHash(bytes));
    };
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        Chunker chunker;
        while (in.read(block.data(), static_cast<std::streamsize>(block.size())) ||
               in.gcount() > 0) {
            chunker.add(block.data(), static_cast<std::size_t>(in.gcount()), sink);
        }
        chunker.finish(sink);
    }
    return hashes.size();
}

void chunkingCase(const fs::path& root) {
    const fs::path old = root / "old";
    std::vector<Contender> contenders = {
        {"Chunker + chunkHash",
         [old] { shell("cat " + shellQuoted(old) + "/* >/dev/null"); },
         [old] { chunkAndHash(old); },
         {}},
        {"sha256sum",
         [old] { shell("cat " + shellQuoted(old) + "/* >/dev/null"); },
         [old] { shell("sha256sum " + shellQuoted(old) + "/* >/dev/null"); },
         {}},
    };
    compare("cutting and hashing the old packs, against sha256sum", contenders, 3);
    const double ratio = median(contenders[0].times) / median(contenders[1].times);
    std::printf("%.2fx sha256sum (target at most 1.3x) %s\n\n", ratio,
                ratio <= 1.3 ? "met" : "NOT MET");
}

PackGameSize sizeFrom(int argc, char** argv) {
    PackGameSize size;
    if (argc > 1) {
        size.packs = std::stoul(argv[1]);
    }
    if (argc > 2) {
        size.packMebibytes = std::stoul(argv[2]);
    }
    if (argc > 3) {
        size.seed = std::stoull(argv[3]);
    }
    return size;
}

// One pattern's outcome: the tool's bytes against xdelta3's and the fewest of the
// request-based peers'.
struct PatternResult {
    std::string pattern;
    double ofXdelta = 0;
    double ofBestPeer = 0;
};

PatternResult patternResult(const std::string& pattern, const std::vector<PeerResult>& results) {
    double xdelta = 0;
    double bestPeer = 0;
    for (const PeerResult& result : results) {
        const auto bytes = static_cast<double>(result.bytes);
        if (result.name.rfind("xdelta3", 0) == 0) {
            xdelta = bytes;
        } else if (&result != &results.front() && result.requests != 0 &&
                   result.name.rfind("whole", 0) != 0) {
            bestPeer = bestPeer == 0 ? bytes : std::min(bestPeer, bytes);
        }
    }
    const auto ours = static_cast<double>(results.front().bytes);
    return {pattern, ours / xdelta, ours / bestPeer};
}

void printPatterns(const std::vector<PatternResult>& patterns) {
    std::printf("== the edit patterns side by side\n%-42s %12s %18s\n", "pattern", "x xdelta3",
                "x fewest of peers");
    for (const PatternResult& result : patterns) {
        const bool met = result.ofXdelta <= BYTES_TARGET && result.ofBestPeer < 1;
        std::printf("%-42s %11.2fx %17.2fx %s\n", result.pattern.c_str(), result.ofXdelta,
                    result.ofBestPeer, met ? "met" : "NOT MET");
    }
    std::printf("\n");
}

// Updates the game of one edit pattern with every contender; the limited link and
// the cut are measured on the first pattern's game only.
PatternResult run(const fs::path& tool, const fs::path& root, const PackGameSize& size,
                  bool first) {
    generatePackGame(root / "old", size, PackGameVersion::OLD);
    generatePackGame(root / "new", size, PackGameVersion::NEW);
    const std::vector<std::string> changed = changedFiles(root / "old", root / "new");
    publishNext(root / "old", root / "server");
    NginxServer nginx(root / "server", root / "nginx", NginxMode::COUNTING);
    const ServerLog log(root / "nginx" / "access.log");
    fs::create_directories(root / "game");
    updateGame(tool, root / "game", nginx.address(), root / "install.log");
    shell("cp -a " + shellQuoted(root / "game") + " " + shellQuoted(root / "game-old"));
    publishNext(root / "new", root / "server");
    std::printf("== %zu packs of about %zu MiB, seed %llu, %s; changed:", size.packs,
                size.packMebibytes, static_cast<unsigned long long>(size.seed),
                editPatternName(size.pattern).c_str());
    for (const std::string& pack : changed) {
        std::printf(" %s", pack.c_str());
    }
    std::printf("\n");
    std::vector<PeerResult> results = {tavrinUpdate(tool, root, nginx.address(), log, changed)};
    PeerRun peers{root, nginx.address(), log, changed};
    results.push_back(xdeltaPatches(peers));
    results.push_back(wholeCopies(peers));
    results.push_back(zsyncUpdate(peers));
    results.push_back(casyncUpdate(peers));
    results.push_back(zchunkUpdate(peers));
    printPeerTable(results);
    if (first) {
        printCopySizes(peers);
        limitedLinkCase(tool, root, nginx, log);
        chunkingCase(root);
    }
    return patternResult(editPatternName(size.pattern), results);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path tool = fs::canonical(argv[0]).parent_path().parent_path() / "tavrin-patch";
    // Static, so that it also goes when a failing step ends the run with std::exit.
    static ScratchDir scratch("tavrin-delta-bench");
    try {
        std::vector<PatternResult> patterns;
        for (const EditPattern pattern :
             {EditPattern::Assets, EditPattern::Clustered, EditPattern::Scattered}) {
            PackGameSize size = sizeFrom(argc, argv);
            size.pattern = pattern;
            const fs::path root = scratch.path() / std::to_string(patterns.size());
            patterns.push_back(run(tool, root, size, patterns.empty()));
        }
        printPatterns(patterns);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "delta_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
