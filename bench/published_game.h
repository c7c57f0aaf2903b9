// The data of the transfer benchmarks: a scratch directory that goes with the
// benchmark, a game published into it, and the curl configuration that fetches the
// published copies.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// A fresh directory in the temporary folder, removed with everything in it when the
// object goes. Held in a static object, it also goes when a failing `shell` ends the
// benchmark through std::exit.
class ScratchDir {
public:
    // The directory is named `name` followed by the process id.
    explicit ScratchDir(const std::string& name);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return root; }

private:
    std::filesystem::path root;
};

// Publishes `game` as version 1 into `serverRoot`; a failure ends the benchmark.
void publishVersion(const std::filesystem::path& game, const std::filesystem::path& serverRoot);

// Writes a curl configuration with a `url` and an `output` line for every compressed
// copy of version 1: fetched from the server at `address` ("host:port") with `scheme`,
// stored below `outputDir` under its listed path. Returns how many copies it names.
std::size_t writeCurlConfig(const std::filesystem::path& config,
                            const std::filesystem::path& serverRoot, const std::string& address,
                            const std::filesystem::path& outputDir,
                            const std::string& scheme = "http");
