/*
 * Builds each contender as a pair of closures, one that empties its target directory and one that
 * runs a shell command and logs its output. Both work under one root: the caller first has
 * publishGenerated fill root/server, then serves that tree and writes root/curl.config before curl
 * runs.
 */
#include "bench/update_contenders.h"

#include <cstdio>
#include <cstdlib>

#include "bench/published_game.h"

namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// Runs a contender's command with its output in `log`; a failure shows the end of
// the log and ends the benchmark.
void runLogged(const std::string& command, const fs::path& log) {
    // The order of the redirections matters: stdout goes to the log first, then stderr joins it.
    const std::string logged = command + " >" + quoted(log) + " 2>&1";
    if (std::system(logged.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::system(("tail -n 20 " + quoted(log) + " >&2").c_str());
        // std::exit destroys static objects but not the callers' local ones.
        std::exit(1);
    }
}

// Empties `dir` and lets the previous contender's writes reach the disk.
std::function<void()> emptied(const fs::path& dir) {
    return [dir] {
        fs::remove_all(dir);
        fs::create_directories(dir);
        shell("sync");
    };
}

}  // namespace

void publishGenerated(const fs::path& root, std::size_t mebibytes, std::size_t files) {
    generateGame(root / "source", mebibytes, files);
    publishVersion(root / "source", root / "server");
    fs::remove_all(root / "source");
}

Contender updateContender(const std::string& name, const fs::path& tool, const fs::path& root,
                          const std::string& server, const std::string& options) {
    const fs::path game = root / "game";
    // Without env -u, an exported TAVRIN_CONNECTIONS would reach the tool. `options` is appended
    // as is, so it must start with a blank, as in " --connections 1".
    const std::string command = "env -u TAVRIN_CONNECTIONS " + quoted(tool) + " update " +
                                quoted(game) + " --server " + server + options;
    return {name, emptied(game), [command, root] { runLogged(command, root / "update.log"); }, {}};
}

Contender curlContender(const std::string& name, const fs::path& root, const std::string& options) {
    const std::string command =
        "curl -sSf --create-dirs" + options + " --config " + quoted(root / "curl.config");
    // Captures by value, since the closures outlive this call.
    return {name,
            emptied(root / "fetched"),
            [command, root] { runLogged(command, root / "curl.log"); },
            {}};
}
