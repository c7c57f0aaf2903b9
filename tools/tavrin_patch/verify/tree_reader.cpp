/*
 * Gives the same access to a tree on disk and to one behind an address. The constructor settles
 * which it is, and the other methods branch on `local`. For a remote tree open() must succeed
 * before the first fetch, because downloads land in the scratch folder, which the destructor
 * removes.
 */
#include "tools/tavrin_patch/verify/tree_reader.h"

#include <cstdint>
#include <limits>
#include <random>

#include "network/http_transfer.h"
#include "platform/system.h"
#include "tools/tavrin_patch/cli/tool_files.h"
#include "update/download/transfer_fault.h"
#include "update/format/server_files.h"

namespace fs = std::filesystem;

namespace {

// The overload with an error code does not throw for a path that cannot be examined; such a tree
// is then taken for an address.
bool isDirectory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

}  // namespace

TreeReader::TreeReader(const std::string& tree)
    : local(isDirectory(tree)),
      root(tree),
      address(tree.find("://") == std::string::npos ? "http://" + tree : tree) {
    while (!address.empty() && address.back() == '/') {
        address.pop_back();
    }
}

TreeReader::~TreeReader() {
    std::error_code error;
    if (!scratch.empty()) {
        fs::remove_all(scratch, error);
    }
}

ToolStatus TreeReader::open() {
    return fileSystemStep([&] {
        const fs::path folder = fs::temp_directory_path() /
                                ("tavrin-verify-" + std::to_string(platform::wallClockMs()) + "-" +
                                 std::to_string(std::random_device()()));
        fs::create_directories(folder);
        // Set only once the folder exists, so the destructor has nothing to remove when making it
        // failed.
        scratch = folder;
    });
}

std::optional<std::string> TreeReader::text(const std::string& relative) {
    std::optional<fs::path> path = fetch(relative);
    if (!path) {
        return std::nullopt;
    }
    ToolResult<std::string> content = readToolFile(*path);
    release(*path);
    // A file that was fetched but cannot be read gives an empty text, not none.
    return content ? std::move(*content) : std::string();
}

std::optional<fs::path> TreeReader::fetch(const std::string& relative) {
    if (local) {
        fs::path path = root / relative;
        std::error_code error;
        return fs::is_regular_file(path, error) ? std::optional(path) : std::nullopt;
    }
    // Each download uses this one name, so a fetched path holds its content only until the next
    // fetch() or text(). Finish with it and release it first.
    fs::path copy = scratch / "fetched";
    // The operator's own tree: what it holds is checked, whatever its size.
    const FileDownload download{nullptr, nullptr, std::numeric_limits<std::int64_t>::max(), {}};
    const std::wstring target = platform::fromNativePath(copy.string());
    const TransferResult result =
        HttpTransfer::downloadToFile(serverPath({address, relative}), target, download);
    if (!result.succeeded()) {
        showTransferFault(result, target);
        return std::nullopt;
    }
    return copy;
}

std::string TreeReader::copyOf(const std::string& listedPath) const {
    return local ? copyName(listedPath) : copyAddress(listedPath);
}

std::string TreeReader::indexOf(const std::string& listedPath) const {
    return local ? chunkIndexName(listedPath) : chunkIndexAddress(listedPath);
}

void TreeReader::release(const fs::path& path) {
    std::error_code error;
    // In a local tree the path is the published file itself, which must not be deleted.
    if (!local) {
        fs::remove(path, error);
    }
}
