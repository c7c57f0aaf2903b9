// The files of a published tree by their path under its root ("patch/latest.txt"):
// read in place from a server root on this computer, or fetched from an update
// server's address into a scratch folder of the reader's own. Verify reads every tree
// it checks, the first and each mirror, through one of these.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tools/tavrin_patch/cli/tool_result.h"

class TreeReader {
public:
    // A directory is read in place; anything else is an address, "http://" when it
    // names no scheme.
    explicit TreeReader(const std::string& tree);
    ~TreeReader();
    TreeReader(const TreeReader&) = delete;
    TreeReader& operator=(const TreeReader&) = delete;

    // Makes the scratch folder, this reader's own, removed with it.
    ToolStatus open();

    // The content at `relative`; none when there is no such file.
    std::optional<std::string> text(const std::string& relative);

    // A local file with the content at `relative`; none when there is no such file.
    std::optional<std::filesystem::path> fetch(const std::string& relative);

    // Where the compressed copy of the listed file `listedPath` is, relative to its
    // version folder: a file name on disk, an address with its names encoded remotely.
    std::string copyOf(const std::string& listedPath) const;

    // The same for the chunk index of `listedPath`.
    std::string indexOf(const std::string& listedPath) const;

    // Done with a file from `fetch`: a fetched copy is removed.
    void release(const std::filesystem::path& path);

private:
    bool local;
    std::filesystem::path root;
    std::string address;
    std::filesystem::path scratch;
};
