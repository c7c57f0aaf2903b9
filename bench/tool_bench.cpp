// `tavrin-patch update` as a whole process against the peer tools on the same data:
// bringing an empty directory up to date against one `curl` process fetching every
// compressed copy, and a full check of a complete directory against
// `rhash --crc32 -c` and plain reading (`cat` to /dev/null).
//
// Usage: tool_bench [MEBIBYTES [FILES [ROUNDS]]]   (defaults 1024, 300, 3)
// The game is generated and published into a directory in the temporary folder, which
// goes at the end; tavrin-patch is taken from the build directory beside this program.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/published_game.h"
#include "tests/support/test_http_server.h"
#include "update/format/file_list.h"
#include "update/format/server_files.h"

namespace fs = std::filesystem;

namespace {

std::vector<ListedFile> readList(const fs::path& list) {
    std::vector<ListedFile> files;
    std::ifstream in(list, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (std::optional<ListedFile> file = parseListLine(line)) {
            files.push_back(*file);
        }
    }
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mebibytes = argc > 1 ? std::stoul(argv[1]) : 1024;
    const std::size_t fileCount = argc > 2 ? std::stoul(argv[2]) : 300;
    const int rounds = argc > 3 ? std::stoi(argv[3]) : 3;
    const fs::path tool = fs::canonical(argv[0]).parent_path().parent_path() / "tavrin-patch";
    static ScratchDir scratch("tavrin-tool-bench");
    const fs::path root = scratch.path();
    const fs::path source = root / "source";
    const fs::path game = root / "game";
    const fs::path fetched = root / "fetched";
    generateGame(source, mebibytes, fileCount);
    publishVersion(source, root / "server");
    TestHttpServer server(root / "server");
    writeCurlConfig(root / "curl.config", root / "server", server.address(), fetched);
    const std::string version = serverPath({PATCH_FOLDER, versionFolderName(1)});
    std::ofstream sfv(source / "list.sfv");
    for (const ListedFile& file :
         readList(root / "server" / serverPath({version, FILE_LIST_NAME}))) {
        sfv << file.path << ' ' << file.crc << '\n';
    }
    sfv.close();

    const std::string update = "'" + tool.string() + "' update '" + game.string() + "' --server " +
                               server.address() + " >/dev/null 2>&1";
    auto emptyDir = [](const fs::path& dir) {
        return [dir] {
            fs::remove_all(dir);
            fs::create_directories(dir);
            shell("sync");
        };
    };
    std::vector<Contender> download = {
        {"tavrin-patch update (empty dir)", emptyDir(game), [&] { shell(update); }, {}},
        {"curl, one process, every copy",
         emptyDir(fetched),
         [&] {
             shell("curl -sSf --create-dirs --config '" + (root / "curl.config").string() + "'");
         },
         {}},
    };
    compare("update of an empty directory", download, rounds);

    fs::remove_all(game);
    fs::copy(source, game, fs::copy_options::recursive);
    auto warm = [&] { shell("find '" + game.string() + "' -type f -exec cat {} + >/dev/null"); };
    std::vector<Contender> check = {
        {"tavrin-patch update --full-check", warm, [&] { shell(update + " --full-check"); }, {}},
        {"rhash --crc32 -c",
         warm,
         [&] { shell("cd '" + game.string() + "' && rhash --crc32 -c list.sfv >/dev/null"); },
         {}},
        {"cat to /dev/null",
         warm,
         [&] { shell("find '" + game.string() + "' -type f -exec cat {} + >/dev/null"); },
         {}},
    };
    compare("full check of a complete directory", check, rounds);
    return 0;
}
