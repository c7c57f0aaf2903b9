// A chaos soak of the update run: `tavrin-patch update` runs again and again against a
// loopback server that misbehaves at random (bodies cut short, connections reset,
// stalls, server errors, flipped bytes, truncated and oversized bodies), while new
// versions are published during runs and the updater is killed at random moments.
// After each such run the game directory must hold, for every file, its old or a
// published content, and no staging file beyond a kept download; a clean run after it
// must end with the directory byte-identical to the latest published version.
//
// Usage: update_soak TOOL [RUNS [SECONDS [SEED]]]
// The seed is printed; the same seed gives the same faults in the same order (only
// the moments of kills depend on the machine). Exit status 0 when every run held.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tools/tavrin_patch/publish/publish.h"
#include "tools/tavrin_patch/signing/keys.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int GAME_FILES = 24;
constexpr std::size_t MOST_GAME_FILES = 60;
constexpr double FAULT_CHANCE = 0.1;
constexpr double KILL_CHANCE = 0.3;
constexpr double PUBLISH_CHANCE = 0.15;
// A faulty run that still works after this long (a stalled transfer) is killed; a
// clean run is given far longer, so that only a run that hangs fails the soak.
constexpr std::chrono::milliseconds RUN_DEADLINE{1500};
constexpr std::chrono::milliseconds CLEAN_RUN_DEADLINE{120000};
constexpr int KILL_WITHIN_MS = 300;
// As root the game lives on a small file system of its own, which a filler file fills
// up during some runs, leaving less room than the update needs.
constexpr const char* SMALL_DISK_SIZE = "size=64m";
constexpr double FILL_CHANCE = 0.1;
constexpr int FILL_LEFT_BYTES = 200000;

enum class Fault { CutMidBody, Reset, Stall, ServerError, FlippedByte, Truncated, Oversized };
constexpr const char* FAULT_NAMES[] = {"cut mid-body", "reset",     "stall",    "5xx",
                                       "flipped byte", "truncated", "oversized"};
constexpr int FAULT_KINDS = 7;

using Tree = std::map<std::string, std::string>;  // relative path -> content

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Every regular file below `root`, with `/` between names.
Tree treeOf(const fs::path& root) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() || entry.is_symlink()) {
            const std::string relative = entry.path().lexically_relative(root).generic_string();
            tree[relative] = readFile(entry.path());
        }
    }
    return tree;
}

std::string randomContent(std::mt19937& random) {
    const std::size_t size = random() % 40000;
    std::string content(size, '\0');
    const bool compressible = random() % 2 == 0;
    for (char& c : content) {
        c = static_cast<char>(compressible ? 'a' + random() % 4 : random());
    }
    return content;
}

// The published versions: every content each path ever had, and the latest tree.
class Publisher {
public:
    // The tree is signed: a hostile answer can cut or change the texts too, and only
    // their signatures tell a list cut at a line end from a shorter list.
    Publisher(const fs::path& source, const fs::path& served, const fs::path& keys)
        : source(source), served(served), publicKeyFile(keys / "soak.pub") {
        const fs::path privateKey = keys / "soak.pem";
        if (generateKeyPair(privateKey, publicKeyFile).ok()) {
            const ToolResult<SigningKey> loaded = loadSigningKey(privateKey);
            if (loaded.ok()) {
                signingKey = *loaded;
            }
        }
    }

    // Publishes the next version: a third of the files changed, one or two new ones
    // while there are few.
    bool publishNext(std::mt19937& random) {
        if (latest.empty()) {
            for (int index = 0; index < GAME_FILES; ++index) {
                latest[nameOf(index)] = randomContent(random);
            }
        } else {
            for (auto& [path, content] : latest) {
                if (random() % 3 == 0) {
                    content = randomContent(random);
                }
            }
            for (std::size_t extra = 1 + random() % 2; extra > 0 && latest.size() < MOST_GAME_FILES;
                 --extra) {
                latest[nameOf(static_cast<int>(latest.size()))] = randomContent(random);
            }
        }
        return write();
    }

    bool wasPublished(const std::string& path, const std::string& content) const {
        const auto found = everyContent.find(path);
        return found != everyContent.end() && found->second.contains(content);
    }

    const Tree& latestTree() const { return latest; }
    const fs::path& publicKey() const { return publicKeyFile; }
    int latestVersion() const { return version; }

private:
    static std::string nameOf(int index) {
        const char* folders[] = {"", "data/", "data/maps/"};
        return folders[index % 3] + std::string("file") + std::to_string(index) + ".bin";
    }

    bool write() {
        std::error_code ignored;
        fs::remove_all(source, ignored);
        for (const auto& [path, content] : latest) {
            fs::create_directories((source / path).parent_path());
            writeFile(source / path, content);
            everyContent[path].insert(content);
        }
        PublishOptions options;
        options.gameDir = source;
        options.serverRoot = served;
        options.version = ++version;
        options.jobs = 1;
        if (!signingKey) {
            return false;
        }
        options.signingKeys.push_back(*signingKey);
        return publish(options).ok();
    }

    fs::path source;
    fs::path served;
    fs::path publicKeyFile;
    std::optional<SigningKey> signingKey;
    Tree latest;
    std::map<std::string, std::set<std::string>> everyContent;
    int version = 0;
};

HttpBehaviour behaviourOf(Fault fault, const std::string& body, std::mt19937& random) {
    const std::size_t cut = body.empty() ? 0 : random() % body.size();
    std::string changed = body;
    switch (fault) {
        case Fault::CutMidBody:
            return HttpBehaviour::closeMidBody(body, cut);
        case Fault::Reset:
            return HttpBehaviour::closeMidBody(body, 0);
        case Fault::Stall:
            return HttpBehaviour::stallMidBody(body, cut);
        case Fault::ServerError:
            return HttpBehaviour::respond(500 + static_cast<int>(random() % 4), "server error");
        case Fault::FlippedByte:
            if (!changed.empty()) {
                changed[cut] = static_cast<char>(changed[cut] ^ (1 << (random() % 8)));
            }
            return HttpBehaviour::respond(200, changed);
        case Fault::Truncated:
            return HttpBehaviour::respond(200, body.substr(0, cut));
        case Fault::Oversized:
            return HttpBehaviour::respond(200, body + std::string(1 + random() % 5000, 'x'));
    }
    return HttpBehaviour::respond(200, body);
}

// How one run ended.
struct RunResult {
    bool killed = false;
    int exitCode = -1;
};

// Runs the tool on `game`; kills it at `killAt`, or at the clean run's deadline.
RunResult runTool(const std::string& tool, const fs::path& game, const std::string& address,
                  const fs::path& publicKey, std::optional<std::chrono::milliseconds> killAt,
                  const std::function<void()>& duringRun) {
    std::vector<std::string> arguments{tool,    "update",       game.string(),     "--server",
                                       address, "--public-key", publicKey.string()};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return {};
    }
    duringRun();
    const auto start = Clock::now();
    const auto limit = killAt.value_or(CLEAN_RUN_DEADLINE);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (Clock::now() - start >= limit) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return {true, -1};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return {false, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The listed path a staging file is for, or none for a name that is no staging file.
std::optional<std::string> stagedFor(const std::string& path) {
    for (const std::string suffix : {".tavrin-download", ".tavrin-unpack", ".tavrin-write",
                                     ".tavrin-unpack.tavrin-copy", ".tavrin-previous"}) {
        if (path.ends_with(suffix)) {
            return path.substr(0, path.size() - suffix.size());
        }
    }
    return std::nullopt;
}

// Whether a staging file may stay after a run: a download kept for the next run, and
// after a kill whatever the journal names for the next run to clean up, and a record's
// temporary file, which the next write of the record replaces.
bool stagingMayStay(const std::string& path, const std::string& listed, const std::string& journal,
                    bool killed) {
    const bool named = journal.find("\t" + listed + "\n") != std::string::npos;
    if (path.ends_with(".tavrin-download")) {
        return named;
    }
    if (path.ends_with(".tavrin-write")) {
        return killed;
    }
    return killed && named;
}

// The launcher's own records: checked by the clean run, not by content.
bool isRecord(const std::string& path) {
    return path == "TavrinLauncher.ini" || path == "TavrinLauncher.signed" || path == "unins.ini" ||
           path == "TavrinLauncher.staging" || path == "TavrinLauncher.lock";
}

// The problems of the game directory after a faulty run; none when it holds.
std::vector<std::string> faultyRunProblems(const Tree& before, const Tree& after,
                                           const Publisher& published, bool killed) {
    std::vector<std::string> problems;
    const std::string journal = after.contains("TavrinLauncher.staging")
                                    ? after.at("TavrinLauncher.staging")
                                    : std::string();
    for (const auto& [path, content] : after) {
        if (path == "TavrinLauncher.lock" && !killed) {
            problems.push_back("a lock file stays after a run that ended");
        } else if (const std::optional<std::string> listed = stagedFor(path)) {
            if (!stagingMayStay(path, *listed, journal, killed)) {
                problems.push_back("staging file left: " + path);
            }
        } else if (!isRecord(path)) {
            const auto old = before.find(path);
            if (!(old != before.end() && old->second == content) &&
                !published.wasPublished(path, content)) {
                problems.push_back("neither old nor new content: " + path);
            }
        }
    }
    return problems;
}

// The problems after a clean run; none when the game is exactly the latest version.
std::vector<std::string> cleanRunProblems(const RunResult& result, const Tree& after,
                                          const Publisher& published) {
    std::vector<std::string> problems;
    if (result.exitCode != 0) {
        problems.push_back("the clean run ended with " + std::to_string(result.exitCode));
    }
    Tree expected = published.latestTree();
    expected["TavrinLauncher.ini"] = std::to_string(published.latestVersion());
    expected["TavrinLauncher.signed"] = std::to_string(published.latestVersion());
    Tree actual = after;
    actual.erase("unins.ini");
    for (const auto& [path, content] : expected) {
        if (!actual.contains(path) || actual.at(path) != content) {
            problems.push_back("after the clean run, differs from the latest version: " + path);
        }
    }
    for (const auto& [path, content] : actual) {
        if (!expected.contains(path)) {
            problems.push_back("after the clean run, left over: " + path);
        }
    }
    return problems;
}

// The small file system the game directory is on, when this process may mount one.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& mountPoint) : mountPoint(mountPoint) {
        mounted =
            geteuid() == 0 && mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, SMALL_DISK_SIZE) == 0;
    }
    ~SmallDisk() {
        if (mounted) {
            umount2(mountPoint.c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool usable() const { return mounted; }
    // Takes all but `leftBytes` of the free room.
    void fill(std::size_t leftBytes) {
        struct statvfs space {};
        if (!mounted || statvfs(mountPoint.c_str(), &space) != 0) {
            return;
        }
        const std::size_t free = space.f_bavail * space.f_frsize;
        writeFile(filler(), std::string(free > leftBytes ? free - leftBytes : 0, 'f'));
    }
    void empty() { fs::remove(filler()); }

private:
    fs::path filler() const { return mountPoint / "filler"; }

    fs::path mountPoint;
    bool mounted = false;
};

struct Counts {
    int runs = 0;
    int fills = 0;
    int failures = 0;
    int kills = 0;
    int publishes = 0;
    int faults[FAULT_KINDS] = {};
};

// Chooses faults for the next run's requests and sets them on the server.
std::vector<std::string> planFaults(TestHttpServer& server, const fs::path& served,
                                    const Publisher& published, std::mt19937& random,
                                    Counts& counts) {
    const std::string base = "/patch/" + std::to_string(published.latestVersion());
    std::vector<std::string> paths{"/patch/latest.txt", base + "/checksumms.txt.gz",
                                   base + "/checksumms.txt"};
    for (const auto& [path, content] : published.latestTree()) {
        paths.push_back(base + "/files/" + path + ".gz");
    }
    std::vector<std::string> faulty;
    for (const std::string& path : paths) {
        if (std::uniform_real_distribution<>(0, 1)(random) >= FAULT_CHANCE) {
            continue;
        }
        const auto fault = static_cast<Fault>(random() % FAULT_KINDS);
        ++counts.faults[static_cast<int>(fault)];
        server.on(path, behaviourOf(fault, readFile(served / path.substr(1)), random));
        faulty.push_back(path);
    }
    return faulty;
}

// What every run works with.
struct Soak {
    std::string tool;
    unsigned seed = 0;
    fs::path game;
    fs::path served;
    TestHttpServer& server;
    Publisher& published;
    SmallDisk& disk;
};

// One run with faults, its checks, then a clean run and its checks; true when all held.
bool soakRun(int index, Soak& soak, Counts& counts) {
    const unsigned seed = soak.seed;
    const std::string& tool = soak.tool;
    const fs::path& game = soak.game;
    TestHttpServer& server = soak.server;
    Publisher& published = soak.published;
    std::mt19937 random(seed + static_cast<unsigned>(index) * 7919u);
    // Every run has files to update: a new version is out.
    published.publishNext(random);
    const std::vector<std::string> faulty =
        planFaults(server, soak.served, published, random, counts);
    std::chrono::milliseconds killAt = RUN_DEADLINE;
    if (std::uniform_real_distribution<>(0, 1)(random) < KILL_CHANCE) {
        killAt = std::chrono::milliseconds(random() % KILL_WITHIN_MS);
    }
    const bool publishDuring = std::uniform_real_distribution<>(0, 1)(random) < PUBLISH_CHANCE;
    const bool fill =
        soak.disk.usable() && std::uniform_real_distribution<>(0, 1)(random) < FILL_CHANCE;
    const std::size_t leftBytes = random() % FILL_LEFT_BYTES;
    const Tree before = treeOf(game);
    const RunResult faultyRun =
        runTool(tool, game, server.address(), published.publicKey(), killAt, [&] {
            if (publishDuring) {
                published.publishNext(random);
                ++counts.publishes;
            }
            if (fill) {
                soak.disk.fill(leftBytes);
                ++counts.fills;
            }
        });
    soak.disk.empty();
    counts.kills += faultyRun.killed ? 1 : 0;
    std::vector<std::string> problems =
        faultyRunProblems(before, treeOf(game), published, faultyRun.killed);
    for (const std::string& path : faulty) {
        server.forget(path);
    }
    const RunResult cleanRun =
        runTool(tool, game, server.address(), published.publicKey(), std::nullopt, [] {});
    for (const std::string& problem : cleanRunProblems(cleanRun, treeOf(game), published)) {
        problems.push_back(problem);
    }
    for (const std::string& problem : problems) {
        std::printf("run %d (seed %u): %s\n", index, seed, problem.c_str());
    }
    return problems.empty();
}

void printCounts(const Counts& counts, unsigned seed) {
    std::printf(
        "soak: seed %u, %d runs, %d failed; %d kills, %d publishes during a run, %d disks "
        "filled\n",
        seed, counts.runs, counts.failures, counts.kills, counts.publishes, counts.fills);
    for (int kind = 0; kind < FAULT_KINDS; ++kind) {
        std::printf("  %-13s %d\n", FAULT_NAMES[kind], counts.faults[kind]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: update_soak TOOL [RUNS [SECONDS [SEED]]]\n");
        return 2;
    }
    const std::string tool = argv[1];
    const int runs = argc > 2 ? std::stoi(argv[2]) : 100;
    const int seconds = argc > 3 ? std::stoi(argv[3]) : 600;
    const unsigned seed = argc > 4 ? static_cast<unsigned>(std::stoul(argv[4]))
                                   : static_cast<unsigned>(std::random_device{}());
    std::printf("soak: seed %u\n", seed);
    std::fflush(stdout);
    TempDir source;
    TempDir served;
    TempDir disk;
    SmallDisk smallDisk(disk.path());
    const fs::path game = disk.path() / "game";
    fs::create_directories(game);
    TempDir keys;
    Publisher published(source.path(), served.path(), keys.path());
    std::mt19937 random(seed);
    if (!published.publishNext(random)) {
        std::fprintf(stderr, "soak: the first version could not be published\n");
        return 1;
    }
    TestHttpServer server(served.path());
    Soak soak{tool, seed, game, served.path(), server, published, smallDisk};
    Counts counts;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (int index = 0; index < runs && Clock::now() < end; ++index) {
        ++counts.runs;
        if (!soakRun(index, soak, counts)) {
            ++counts.failures;
        }
    }
    printCounts(counts, seed);
    return counts.failures == 0 ? 0 : 1;
}
