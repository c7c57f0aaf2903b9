#include "bench/published_game.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "foundation/paths.h"
#include "tools/tavrin_patch/publish.h"

namespace fs = std::filesystem;

ScratchDir::ScratchDir(const std::string& name)
    : root(fs::temp_directory_path() / (name + "-" + std::to_string(getpid()))) {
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
    if (auto failure = publish(options)) {
        std::fprintf(stderr, "publish failed: %s\n", failure->c_str());
        std::exit(1);
    }
}

std::size_t writeCurlConfig(const fs::path& config, const fs::path& serverRoot,
                            const std::string& address, const fs::path& outputDir) {
    std::ifstream list(serverRoot / "patch/1/checksumms.txt", std::ios::binary);
    std::ofstream out(config, std::ios::binary);
    std::size_t copies = 0;
    for (std::string line; std::getline(list, line);) {
        // The listed path is the line's first tab-separated field.
        const std::string path = line.substr(0, line.find('\t'));
        out << "url = \"http://" << address << "/patch/1/files/" << replaceAll(path, " ", "%20")
            << ".gz\"\noutput = \"" << (outputDir / (path + ".gz")).string() << "\"\n";
        ++copies;
    }
    return copies;
}
