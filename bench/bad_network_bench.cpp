// Updates on a bad network, side by side with curl fetching the same copies.
// First: `tavrin-patch update` of an empty directory from a healthy mirror and one that
// answers at once but sends files at a crawl, against the healthy mirror alone and
// curl from it. Second: the same update of a game of many files whose server goes away
// after a tenth of them, timed to the final state, against curl over the same copies
// told to give up once a copy failed after its retries.
//
// Usage: bad_network_bench [MEBIBYTES [FILES [ROUNDS [CUT-FILES]]]]
//        (defaults 64, 300, 3, 2000)
// The games are generated and published into a directory in the temporary folder, which
// goes at the end; tavrin-patch is taken from the build directory beside this program.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/published_game.h"
#include "tests/support/test_http_server.h"
#include "update/format/server_files.h"

namespace fs = std::filesystem;

namespace {

// A crawl: a few hundred bytes every tenth of a second, under the launcher's floor rate.
constexpr std::size_t CRAWL_CHUNK = 512;
constexpr std::chrono::milliseconds CRAWL_INTERVAL{100};

// Makes `server` send every compressed copy under `serverRoot` at a crawl, each under
// the address the launcher asks for (blanks in names percent-encoded).
void crawlEveryCopy(TestHttpServer& server, const fs::path& serverRoot) {
    const fs::path files = serverRoot / "patch/1/files";
    for (const auto& entry : fs::recursive_directory_iterator(files)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::FILE* in = std::fopen(entry.path().c_str(), "rb");
        std::string copy(fs::file_size(entry.path()), '\0');
        const std::size_t read = std::fread(copy.data(), 1, copy.size(), in);
        std::fclose(in);
        copy.resize(read);
        const std::string name = entry.path().lexically_relative(files).generic_string();
        const std::string listed = name.substr(0, name.size() - std::string(COPY_SUFFIX).size());
        const std::string path = "/patch/1/" + copyAddress(listed);
        server.on(path, HttpBehaviour::drip(copy, CRAWL_CHUNK, CRAWL_INTERVAL));
    }
}

std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

void emptyDirectory(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
}

void crawlingMirror(const fs::path& tool, const fs::path& root, std::size_t mebibytes,
                    std::size_t files, int rounds) {
    const fs::path game = root / "crawl-game";
    generateGame(root / "crawl-source", mebibytes, files);
    publishVersion(root / "crawl-source", root / "crawl-server");
    TestHttpServer healthy(root / "crawl-server");
    TestHttpServer crawling(root / "crawl-server");
    healthy.keepConnectionsAlive();
    crawlEveryCopy(crawling, root / "crawl-server");
    const fs::path config = root / "crawl-curl.cfg";
    writeCurlConfig(config, root / "crawl-server", healthy.address(), game);

    auto update = [&tool, &game](const std::string& servers) {
        return [&tool, &game, servers] {
            shell(quoted(tool) + " update " + quoted(game) + " --server '" + servers +
                  "' >/dev/null 2>&1");
        };
    };
    auto prepare = [&game] { emptyDirectory(game); };
    std::vector<Contender> contenders = {
        {"healthy and crawling mirrors",
         prepare,
         update(crawling.address() + " " + healthy.address()),
         {}},
        {"the healthy mirror alone", prepare, update(healthy.address()), {}},
        {"curl from the healthy mirror",
         prepare,
         [&config] { shell("curl -s -f --create-dirs -K " + quoted(config) + " >/dev/null"); },
         {}},
    };
    compare("update of an empty directory, a crawling mirror beside", contenders, rounds);
}

// Runs `command` while a server of `serverRoot` serves, taking the server away once it
// was asked for `cutAfter` files.
void cutMidRun(const fs::path& serverRoot, std::size_t cutAfter,
               const std::function<void(const std::string&)>& command) {
    auto server = std::make_unique<TestHttpServer>(serverRoot);
    std::atomic<bool> done{false};
    std::thread cutter([&] {
        while (!done.load() && server->requests().size() < cutAfter) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        server.reset();
    });
    command(server->address());
    done.store(true);
    cutter.join();
}

void networkCut(const fs::path& tool, const fs::path& root, std::size_t files, int rounds) {
    const fs::path game = root / "cut-game";
    generateGame(root / "cut-source", 64, files);
    publishVersion(root / "cut-source", root / "cut-server");
    const std::size_t cutAfter = files / 10;
    auto prepare = [&game] { emptyDirectory(game); };
    std::vector<Contender> contenders = {
        {"tavrin-patch update, server gone after a tenth",
         prepare,
         [&] {
             cutMidRun(root / "cut-server", cutAfter, [&](const std::string& address) {
                 std::system((quoted(tool) + " update " + quoted(game) + " --server " + address +
                              " >/dev/null 2>&1")
                                 .c_str());
             });
         },
         {}},
        // curl's own retries (one, two, four, eight seconds), the same number of tries,
        // and an end at the first copy that failed them all.
        {"curl --retry 4 --fail-early, the same cut",
         prepare,
         [&] {
             cutMidRun(root / "cut-server", cutAfter, [&](const std::string& address) {
                 const fs::path config = root / "cut-curl.cfg";
                 writeCurlConfig(config, root / "cut-server", address, game);
                 std::system(("curl -s -f --fail-early --retry 4 --retry-connrefused "
                              "--create-dirs -K " +
                              quoted(config) + " >/dev/null 2>&1")
                                 .c_str());
             });
         },
         {}},
    };
    compare("update of " + std::to_string(files) + " files, the network cut mid-run", contenders,
            rounds);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mebibytes = argc > 1 ? std::stoul(argv[1]) : 64;
    const std::size_t files = argc > 2 ? std::stoul(argv[2]) : 300;
    const int rounds = argc > 3 ? std::stoi(argv[3]) : 3;
    const std::size_t cutFiles = argc > 4 ? std::stoul(argv[4]) : 2000;
    const fs::path tool = fs::canonical(argv[0]).parent_path().parent_path() / "tavrin-patch";
    static ScratchDir scratch("tavrin-bad-network-bench");
    crawlingMirror(tool, scratch.path(), mebibytes, files, rounds);
    networkCut(tool, scratch.path(), cutFiles, 1);
    return 0;
}
