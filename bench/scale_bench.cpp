// A game of many small files and a few large packs kept current side by side with the
// peer tools in one run: the patch to the next version with `tavrin-patch update`
// from nginx against rsync from an rsync daemon (both on loopback), the bytes counted
// at each server (nginx's access log, the daemon's log), of which the tool's texts
// (file list and chunk list); the patch's time (median of three rounds, each followed
// by `sync`); a fresh install against curl fetching every copy, 8 at once; an update
// with nothing to do against rsync's; and the tool's peak memory during the patch.
//
//   scale_bench [SMALL_FILES [SEED [PACK_MEBIBYTES]]]
//               (defaults 20000, 2026 and 16; 100000 small files for five times the files)
//
// The game: SMALL_FILES files of 1 to 32 KiB and 40 packs of 16 MiB; its next version
// rewrites 2 % of the small files, removes and adds 0.5 %, and inserts bytes at eight
// places of ten packs (bench/scale_game.h). Targets: bytes at most rsync -az's; time at
// most rsync -a's; a fresh install at most 1.2x curl's; peak memory under 64 MiB.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/nginx_server.h"
#include "bench/published_game.h"
#include "bench/scale_game.h"
#include "tests/support/background_process.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/system_program.h"
#include "tests/support/wait_until.h"
#include "tools/tavrin_patch/publish/publish.h"

namespace fs = std::filesystem;

namespace {

constexpr int ROUNDS = 3;
constexpr double MEMORY_TARGET_MIB = 64;
constexpr double INSTALL_TARGET = 1.2;

std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// The bytes a server sent for one way of updating, and of them the tool's texts.
struct Sent {
    std::uint64_t bytes = 0;
    std::uint64_t texts = 0;
    std::size_t requests = 0;
};

// nginx's access log: a line per answer with its status, body bytes and request line.
Sent nginxSentSince(const fs::path& log, std::uintmax_t mark) {
    std::ifstream in(log, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(mark));
    Sent sent;
    for (std::string line; std::getline(in, line);) {
        int status = 0;
        std::uint64_t bytes = 0;
        if (std::sscanf(line.c_str(), "%d %llu", &status,
                        reinterpret_cast<unsigned long long*>(&bytes)) != 2) {
            continue;
        }
        sent.bytes += bytes;
        ++sent.requests;
        const bool text = line.find("/checksumms.txt") != std::string::npos ||
                          line.find("/chunks.txt") != std::string::npos;
        sent.texts += text ? bytes : 0;
    }
    return sent;
}

std::uintmax_t sizeOf(const fs::path& path) {
    return fs::exists(path) ? fs::file_size(path) : 0;
}

// An rsync daemon on a free loopback port serving `dir` read-only as the module
// `game`, with its configuration and log in `work`; it runs in the foreground as a
// background process of the benchmark, killed when the object goes.
class RsyncDaemon {
public:
    RsyncDaemon(const fs::path& dir, const fs::path& work) : work(work) {
        closeSocket(listenOnLoopback(port));
        fs::create_directories(work);
        std::ofstream(work / "rsyncd.conf")
            << "log file = " << (work / "rsyncd.log").string() << "\n"
            << "port = " << port << "\naddress = 127.0.0.1\nuse chroot = no\n"
            << "[game]\n  path = " << dir.string() << "\n  read only = yes\n";
        const std::optional<fs::path> rsync = systemProgram("rsync");
        if (!rsync) {
            std::fprintf(stderr, "rsync is not installed (scripts/install-deps)\n");
            std::exit(1);
        }
        process.emplace(*rsync,
                        std::vector<std::string>{"--daemon", "--no-detach",
                                                 "--config=" + (work / "rsyncd.conf").string()});
        if (!waitUntil([&] {
                return std::system(("rsync " + module() + " >/dev/null 2>&1").c_str()) == 0;
            })) {
            std::fprintf(stderr, "the rsync daemon did not start\n");
            std::exit(1);
        }
    }

    std::string module() const { return "rsync://127.0.0.1:" + std::to_string(port) + "/game/"; }
    fs::path log() const { return work / "rsyncd.log"; }

private:
    fs::path work;
    std::uint16_t port = 0;
    std::optional<BackgroundProcess> process;
};

// The bytes the daemon sent in the transfers it logged since `mark`: its log line
// "sent N bytes  received M bytes  total size T" of each.
std::uint64_t rsyncSentSince(const fs::path& log, std::uintmax_t mark) {
    std::ifstream in(log, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(mark));
    std::uint64_t sent = 0;
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find("sent ");
        unsigned long long bytes = 0;
        if (at != std::string::npos && std::sscanf(line.c_str() + at, "sent %llu bytes", &bytes)) {
            sent += bytes;
        }
    }
    return sent;
}

// Everything one run needs: the scratch folder, the tool, the servers.
struct Bench {
    fs::path root;
    fs::path tool;
    std::string nginx;
    fs::path accessLog;
};

std::string updateCommand(const Bench& bench, const fs::path& game) {
    return "env -u TAVRIN_CONNECTIONS " + quoted(bench.tool) + " update " + quoted(game) +
           " --server " + bench.nginx + " >" + quoted(bench.root / "update.log") + " 2>&1";
}

std::string rsyncCommand(const RsyncDaemon& daemon, const fs::path& target,
                         const std::string& options) {
    return "rsync " + options + " --delete " + daemon.module() + " " + quoted(target) + "/";
}

// The old version goes back in place in `target`, times kept, and reaches the disk.
void restore(const fs::path& from, const fs::path& target) {
    fs::remove_all(target);
    shell("cp -a " + quoted(from) + " " + quoted(target) + " && sync");
}

double ratio(double ours, double theirs) {
    return theirs > 0 ? ours / theirs : 0;
}

const char* verdict(bool met) {
    return met ? "met" : "NOT MET";
}

void freshInstall(const Bench& bench) {
    const std::size_t copies = writeCurlConfig(bench.root / "curl.config", bench.root / "server",
                                               bench.nginx, bench.root / "fetched");
    const fs::path game = bench.root / "game";
    const fs::path fetched = bench.root / "fetched";
    std::vector<Contender> contenders = {
        {"tavrin-patch update (empty directory)",
         [game] {
             fs::remove_all(game);
             fs::create_directories(game);
             shell("sync");
         },
         [&bench, game] { shell(updateCommand(bench, game) + " && sync"); },
         {}},
        {"curl --parallel --parallel-max 8",
         [fetched] {
             fs::remove_all(fetched);
             shell("sync");
         },
         [&bench] {
             shell(
                 "curl -sSf --no-progress-meter --create-dirs --parallel --parallel-max 8 "
                 "--config " +
                 quoted(bench.root / "curl.config") + " && sync");
         },
         {}},
    };
    compare("== a fresh install of the whole game (" + std::to_string(copies) + " copies)",
            contenders, ROUNDS);
    const double r = ratio(median(contenders[0].times), median(contenders[1].times));
    std::printf("fresh install: %.2fx curl (target at most %.1fx) %s\n\n", r, INSTALL_TARGET,
                verdict(r <= INSTALL_TARGET));
    fs::remove_all(fetched);
}

// Peak resident memory of a shell command in MiB, as GNU time reports it.
double peakMebibytes(const std::string& command, const fs::path& report) {
    shell("/usr/bin/time -f %M -o " + quoted(report) + " sh -c \"" + command + "\"");
    std::ifstream in(report);
    std::string last;
    for (std::string line; std::getline(in, line);) {
        last = line;
    }
    return last.empty() ? -1 : std::stod(last) / 1024;
}

void patchBytes(const Bench& bench, const RsyncDaemon& daemon) {
    const fs::path game = bench.root / "game";
    restore(bench.root / "game-old", game);
    const std::uintmax_t mark = sizeOf(bench.accessLog);
    const double peak = peakMebibytes(updateCommand(bench, game), bench.root / "time.txt");
    const Sent ours = nginxSentSince(bench.accessLog, mark);
    // Only in the game: the launcher's own files, and the removed ones, which a launcher
    // leaves in place.
    shell("if diff -rq " + quoted(bench.root / "new") + " " + quoted(game) +
          " | grep -v '^Only in " + game.string() +
          "'; then echo the updated game differs >&2; false; fi");
    std::uint64_t rsyncBytes[2] = {};
    const char* rsyncOptions[2] = {"-a", "-az"};
    for (int i = 0; i < 2; ++i) {
        restore(bench.root / "old", bench.root / "mirror");
        const std::uintmax_t logMark = sizeOf(daemon.log());
        shell(rsyncCommand(daemon, bench.root / "mirror", rsyncOptions[i]));
        // The daemon logs the transfer as its side ends, which may be after the client.
        waitUntil([&] { return rsyncSentSince(daemon.log(), logMark) > 0; });
        rsyncBytes[i] = rsyncSentSince(daemon.log(), logMark);
    }
    std::printf("== the patch to the next version: bytes sent by the server\n");
    std::printf("%-36s %12s %10s\n", "contender", "MB", "ours/this");
    std::printf("%-36s %12.2f %9.2fx   (%zu requests; texts %.2f MB)\n", "tavrin-patch update",
                ours.bytes / 1e6, 1.0, ours.requests, ours.texts / 1e6);
    for (int i = 0; i < 2; ++i) {
        std::printf("%-36s %12.2f %9.2fx\n",
                    ("rsync " + std::string(rsyncOptions[i]) + " --delete").c_str(),
                    rsyncBytes[i] / 1e6, ratio(ours.bytes, rsyncBytes[i]));
    }
    std::printf("bytes: %.2fx rsync -az (target at most 1x) %s\n", ratio(ours.bytes, rsyncBytes[1]),
                verdict(ours.bytes <= rsyncBytes[1]));
    std::printf("peak memory of the patch: %.1f MiB (target under %.0f MiB) %s\n\n", peak,
                MEMORY_TARGET_MIB, verdict(peak > 0 && peak < MEMORY_TARGET_MIB));
}

void patchTime(const Bench& bench, const RsyncDaemon& daemon) {
    const fs::path game = bench.root / "game";
    const fs::path mirror = bench.root / "mirror";
    std::vector<Contender> contenders = {
        {"tavrin-patch update",
         [&bench, game] { restore(bench.root / "game-old", game); },
         [&bench, game] { shell(updateCommand(bench, game) + " && sync"); },
         {}},
        {"rsync -a --delete",
         [&bench, mirror] { restore(bench.root / "old", mirror); },
         [&daemon, mirror] { shell(rsyncCommand(daemon, mirror, "-a") + " && sync"); },
         {}},
    };
    compare("== the patch to the next version: time", contenders, ROUNDS);
    const double r = ratio(median(contenders[0].times), median(contenders[1].times));
    std::printf("patch time: %.2fx rsync -a (target at most 1x) %s\n\n", r, verdict(r <= 1));
}

// Both are current now: each checks and finds nothing to do.
void nothingToDo(const Bench& bench, const RsyncDaemon& daemon) {
    const fs::path game = bench.root / "game";
    const fs::path mirror = bench.root / "mirror";
    std::vector<Contender> contenders = {
        {"tavrin-patch update", [] {}, [&bench, game] { shell(updateCommand(bench, game)); }, {}},
        {"rsync -a --delete",
         [] {},
         [&daemon, mirror] { shell(rsyncCommand(daemon, mirror, "-a")); },
         {}},
    };
    compare("== nothing to do", contenders, ROUNDS);
    std::printf("nothing to do: %.2fx rsync -a\n\n",
                ratio(median(contenders[0].times), median(contenders[1].times)));
}

void publishNext(const fs::path& game, const fs::path& server) {
    PublishOptions options;
    options.gameDir = game;
    options.serverRoot = server;
    if (const ToolResult<PublishSummary> published = publish(options); !published) {
        std::fprintf(stderr, "publish failed: %s\n", published.error().message.c_str());
        std::exit(1);
    }
}

void run(Bench& bench, const ScaleGameSize& size) {
    const fs::path& root = bench.root;
    generateScaleGame(root / "old", size);
    publishVersion(root / "old", root / "server");
    NginxServer nginx(root / "server", root / "nginx", NginxMode::COUNTING);
    bench.nginx = nginx.address();
    bench.accessLog = root / "nginx" / "access.log";
    std::printf("== %zu small files of 1-32 KiB and %zu packs of %zu MiB, seed %llu\n\n",
                size.smallFiles, size.packs, size.packMebibytes,
                static_cast<unsigned long long>(size.seed));
    freshInstall(bench);
    fs::rename(root / "game", root / "game-old");
    shell("cp -a " + quoted(root / "old") + " " + quoted(root / "new"));
    const ScaleGameChange change = editScaleGame(root / "new", size);
    publishNext(root / "new", root / "server");
    std::printf(
        "next version: %zu small files rewritten, %zu removed, %zu added, %zu packs "
        "edited\n\n",
        change.rewritten, change.removed, change.added, change.editedPacks);
    const RsyncDaemon daemon(root / "new", root / "rsyncd");
    patchBytes(bench, daemon);
    patchTime(bench, daemon);
    nothingToDo(bench, daemon);
}

ScaleGameSize sizeFrom(int argc, char** argv) {
    ScaleGameSize size;
    if (argc > 1) {
        size.smallFiles = std::stoul(argv[1]);
    }
    if (argc > 2) {
        size.seed = std::stoull(argv[2]);
    }
    if (argc > 3) {
        size.packMebibytes = std::stoul(argv[3]);
    }
    return size;
}

}  // namespace

int main(int argc, char** argv) {
    Bench bench;
    bench.tool = fs::canonical(argv[0]).parent_path().parent_path() / "tavrin-patch";
    // Static, so that it also goes when a failing step ends the run with std::exit.
    static ScratchDir scratch("tavrin-scale-bench");
    bench.root = scratch.path();
    try {
        run(bench, sizeFrom(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "scale_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
