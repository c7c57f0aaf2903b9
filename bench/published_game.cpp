/*
 * Sets up what a benchmark downloads: a scratch directory for the process, a game published as
 * version 1, and a curl configuration built from that version's file list. publishVersion has to
 * run before writeCurlConfig, which reads the list below the same server root; without a list it
 * writes an empty configuration and returns 0.
 */
#include "bench/published_game.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "foundation/paths.h"
#include "tools/tavrin_patch/publish/publish.h"
#include "update/format/file_list.h"
#include "update/format/server_files.h"

namespace fs = std::filesystem;

ScratchDir::ScratchDir(const std::string& name)
    : root(fs::temp_directory_path() / (name + "-" + std::to_string(getpid()))) {
    // Process ids come round again, so leftovers under the same name are cleared before the
    // directory is made.
    fs::remove_all(root);
    fs::create_directories(root);
}

ScratchDir::~ScratchDir() {
    // No exception may leave a destructor that runs at exit.
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

void publishVersion(const fs::path& game, const fs::path& serverRoot) {
    PublishOptions options;
    options.gameDir = game;
    options.serverRoot = serverRoot;
    options.version = 1;
    if (const ToolResult<PublishSummary> published = publish(options); !published) {
        std::fprintf(stderr, "publish failed: %s\n", published.error().message.c_str());
        std::exit(1);
    }
}

std::size_t writeCurlConfig(const fs::path& config, const fs::path& serverRoot,
                            const std::string& address, const fs::path& outputDir,
                            const std::string& scheme) {
    const std::string version = serverPath({PATCH_FOLDER, versionFolderName(1)});
    std::ifstream list(serverRoot / serverPath({version, FILE_LIST_NAME}), std::ios::binary);
    std::ofstream out(config, std::ios::binary);
    std::size_t copies = 0;
    for (std::string line; std::getline(list, line);) {
        const std::optional<ListedFile> file = parseListLine(line);
        if (!file) {
            continue;
        }
        // Spaces are escaped in the URL alone: a copy named "a b" is requested as "a%20b", while
        // the quoted output path keeps its space.
        out << "url = \"" << scheme << "://" << address << "/"
            << replaceAll(serverPath({version, copyName(file->path)}), " ", "%20")
            << "\"\noutput = \"" << (outputDir / (file->path + COPY_SUFFIX)).string() << "\"\n";
        ++copies;
    }
    return copies;
}
