// The delta-update benchmark's counting at the server and its peer tools: each peer
// updates the changed packs from the old ones over the same nginx, and what nginx
// answered is read back from its access log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

std::string shellQuoted(const std::filesystem::path& path);

// The names of the files of `newDir` whose bytes differ from those in `oldDir`.
std::vector<std::string> changedFiles(const std::filesystem::path& oldDir,
                                      const std::filesystem::path& newDir);

// The most bytes the tool's update may cost, in times xdelta3's patches.
constexpr double BYTES_TARGET = 1.15;

// What one way of updating cost at the server; requests 0 where none were made.
struct PeerResult {
    std::string name;
    std::uint64_t bytes = 0;
    std::size_t requests = 0;
};

// nginx's access log: a line per answer with its status, body bytes and request.
class ServerLog {
public:
    using Mark = std::uintmax_t;
    explicit ServerLog(std::filesystem::path file) : file(std::move(file)) {}
    // Where the log ends now.
    Mark mark() const;
    // The body bytes and answers logged since `mark`.
    PeerResult countSince(Mark mark, const std::string& name) const;
    // The answers since `mark` by kind: indexes, ranges (206) and the rest.
    std::string breakdownSince(Mark mark) const;

private:
    std::vector<std::string> linesSince(Mark mark) const;
    std::filesystem::path file;
};

// The scratch folder (old/ and new/ hold the versions, server/ the served tree), the
// server's address, its log and the packs that changed.
struct PeerRun {
    std::filesystem::path root;
    std::string address;
    const ServerLog& log;
    std::vector<std::string> changed;
};

PeerResult xdeltaPatches(const PeerRun& run);
PeerResult wholeCopies(const PeerRun& run);
PeerResult zsyncUpdate(const PeerRun& run);
PeerResult casyncUpdate(const PeerRun& run);
PeerResult zchunkUpdate(const PeerRun& run);

// The chunked .gz copies of the new version against gzip -9 of the same files, for
// the packs and for the text-like file.
void printCopySizes(const PeerRun& run);

// The table of bytes and requests, with each one's ratio to xdelta3's bytes; the
// first result is the tool's own.
void printPeerTable(const std::vector<PeerResult>& results);
