/*
 * Measures what bringing the changed packs up to date costs with other delta tools, each run as a
 * shell command. The zsync, casync and zchunk runs publish the new packs under server/peers in the
 * tool's own form, then fetch them one by one with the old pack as seed and compare the outcome
 * with the new one. Their cost is what the server's log gained since a mark, so nothing else may
 * use that server meanwhile. The xdelta3 and whole-copy figures come from file sizes, without a
 * transfer. The two printers turn the sums into ratios.
 */
#include "bench/delta_peers.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "bench/bench_support.h"
#include "bench/pack_game.h"
#include "update/format/file_list.h"
#include "update/format/server_files.h"

namespace fs = std::filesystem;

namespace {

fs::path peerDir(const PeerRun& run, const std::string& peer) {
    return run.root / "server" / "peers" / peer;
}

std::string peerUrl(const PeerRun& run, const std::string& peer, const std::string& name) {
    // Mirrors peerDir without server/, the root of the served tree. The name goes in unescaped, so
    // it must already fit a URL.
    return "http://" + run.address + "/peers/" + peer + "/" + name;
}

// A fresh folder for what a peer writes on the player's side.
fs::path outputDir(const PeerRun& run, const std::string& peer) {
    const fs::path dir = run.root / "out" / peer;
    // Output left by an earlier run could otherwise pass the comparison in place of this run's.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void checkSame(const fs::path& made, const fs::path& wanted) {
    // cmp -s tells its finding by exit status alone: 0 for equal, 1 for different, more for
    // trouble such as a missing file, so a peer that wrote nothing does not pass as equal.
    shell("cmp -s " + shellQuoted(made) + " " + shellQuoted(wanted));
}

// Runs `command` for every changed pack between two marks of the log, each with the
// pack's name, and names the count.
template <typename Command>
PeerResult counted(const PeerRun& run, const std::string& name, Command command) {
    // Writes out what the preparation left in memory, so that this does not go on beside the
    // peer's commands.
    shell("sync");
    const ServerLog::Mark mark = run.log.mark();
    for (const std::string& pack : run.changed) {
        command(pack);
    }
    return run.log.countSince(mark, name);
}

// The listed files of the new version with their copies' sizes.
std::vector<ListedFile> newListedFiles(const PeerRun& run) {
    std::ifstream list(run.root / "server" /
                       serverPath({PATCH_FOLDER, versionFolderName(2), FILE_LIST_NAME}));
    std::vector<ListedFile> files;
    for (std::string line; std::getline(list, line);) {
        if (const std::optional<ListedFile> file = parseListLine(line)) {
            files.push_back(*file);
        }
    }
    return files;
}

}  // namespace

std::string shellQuoted(const fs::path& path) {
    // The quotes keep spaces and $ from the shell; the path itself must hold no single quote.
    return "'" + path.string() + "'";
}

std::vector<std::string> changedFiles(const fs::path& oldDir, const fs::path& newDir) {
    std::vector<std::string> changed;
    for (const fs::directory_entry& entry : fs::directory_iterator(newDir)) {
        const std::string name = entry.path().filename().string();
        const std::string command =
            "cmp -s " + shellQuoted(oldDir / name) + " " + shellQuoted(entry.path());
        // Any non-zero status counts, so a file that only the new version has is listed too, as
        // cmp fails on the missing old one. Files only in the old version are not looked at.
        if (std::system(command.c_str()) != 0) {
            changed.push_back(name);
        }
    }
    std::sort(changed.begin(), changed.end());
    return changed;
}

ServerLog::Mark ServerLog::mark() const {
    // A mark is a byte offset; before the log exists it is 0, so that everything logged later
    // counts.
    return fs::exists(file) ? fs::file_size(file) : 0;
}

std::vector<std::string> ServerLog::linesSince(Mark mark) const {
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(mark));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

PeerResult ServerLog::countSince(Mark mark, const std::string& name) const {
    PeerResult result{name, 0, 0};
    for (const std::string& line : linesSince(mark)) {
        std::istringstream fields(line);
        int status = 0;
        std::uint64_t bytes = 0;
        // The status is read only to reach the size after it: a line starting with 206 16384 adds
        // 16384 bytes and one request. Failed answers count as well.
        fields >> status >> bytes;
        result.bytes += bytes;
        ++result.requests;
    }
    return result;
}

std::string ServerLog::breakdownSince(Mark mark) const {
    // Chunk indexes, range answers and the rest: answers, then bytes.
    std::array<std::uint64_t, 3> answers{};
    std::array<std::uint64_t, 3> bytes{};
    for (const std::string& line : linesSince(mark)) {
        std::size_t kind = 2;
        // Tested before the status, so that an index answered with 206 still counts as an index.
        if (line.find(".idx ") != std::string::npos) {
            kind = 0;
        } else if (line.rfind("206 ", 0) == 0) {
            kind = 1;
        }
        std::istringstream fields(line);
        int status = 0;
        std::uint64_t body = 0;
        fields >> status >> body;
        ++answers[kind];
        bytes[kind] += body;
    }
    char text[200];
    std::snprintf(text, sizeof text,
                  "%llu chunk indexes (%.2f MB), %llu range answers (%.2f MB), %llu others "
                  "(%.2f MB)\n",
                  static_cast<unsigned long long>(answers[0]), bytes[0] / 1e6,
                  static_cast<unsigned long long>(answers[1]), bytes[1] / 1e6,
                  static_cast<unsigned long long>(answers[2]), bytes[2] / 1e6);
    return text;
}

PeerResult xdeltaPatches(const PeerRun& run) {
    const fs::path dir = outputDir(run, "xdelta3");
    // The requests stay 0, as nothing is fetched, which keeps this row out of the peers in
    // printPeerTable. That function finds it by the xdelta3 at the start of the name.
    PeerResult result{"xdelta3 -9 per file (the ideal)", 0, 0};
    for (const std::string& pack : run.changed) {
        shell("xdelta3 -e -9 -f -s " + shellQuoted(run.root / "old" / pack) + " " +
              shellQuoted(run.root / "new" / pack) + " " + shellQuoted(dir / (pack + ".xd3")));
        result.bytes += fs::file_size(dir / (pack + ".xd3"));
    }
    return result;
}

PeerResult wholeCopies(const PeerRun& run) {
    PeerResult result{"whole changed files (.gz copies)", 0, 0};
    for (const ListedFile& file : newListedFiles(run)) {
        if (std::find(run.changed.begin(), run.changed.end(), file.path) != run.changed.end()) {
            // No transfer is made: each changed file counts as one request of its listed
            // compressed size.
            result.bytes += static_cast<std::uint64_t>(file.compressedSize);
            ++result.requests;
        }
    }
    return result;
}

PeerResult zsyncUpdate(const PeerRun& run) {
    const fs::path served = peerDir(run, "zsync");
    fs::create_directories(served);
    for (const std::string& pack : run.changed) {
        // zsync fetches the ranges it lacks from the full pack, so that has to be served beside
        // its .zsync file.
        fs::copy_file(run.root / "new" / pack, served / pack, fs::copy_options::overwrite_existing);
        // Run inside the folder, so that the .zsync file names the pack without a path and the
        // client looks for it next to that file.
        shell("cd " + shellQuoted(served) + " && zsyncmake -o " + shellQuoted(pack + ".zsync") +
              " " + shellQuoted(pack) + " >/dev/null 2>&1");
    }
    const fs::path out = outputDir(run, "zsync");
    return counted(run, "zsync -i old", [&](const std::string& pack) {
        // After the cd a relative path would start from the output folder, so run.root has to be
        // absolute.
        shell("cd " + shellQuoted(out) + " && zsync -q -i " + shellQuoted(run.root / "old" / pack) +
              " -o " + shellQuoted(out / pack) + " " + peerUrl(run, "zsync", pack + ".zsync") +
              " >/dev/null 2>&1");
        checkSame(out / pack, run.root / "new" / pack);
    });
}

PeerResult casyncUpdate(const PeerRun& run) {
    const fs::path served = peerDir(run, "casync");
    fs::create_directories(served);
    for (const std::string& pack : run.changed) {
        // All packs share one chunk store, so equal chunks are stored once. The average chunk size
        // of 16384 bytes is the 16 KiB in the label below.
        shell("casync make --chunk-size=16384 --store=" + shellQuoted(served / "store.castr") +
              " " + shellQuoted(served / (pack + ".caibx")) + " " +
              shellQuoted(run.root / "new" / pack) + " >/dev/null");
    }
    const fs::path out = outputDir(run, "casync");
    return counted(run, "casync, 16 KiB chunks", [&](const std::string& pack) {
        shell("casync extract --store=" + peerUrl(run, "casync", "store.castr") + " --seed=" +
              shellQuoted(run.root / "old" / pack) + " " + peerUrl(run, "casync", pack + ".caibx") +
              " " + shellQuoted(out / pack) + " >/dev/null 2>&1");
        checkSame(out / pack, run.root / "new" / pack);
    });
}

PeerResult zchunkUpdate(const PeerRun& run) {
    const fs::path served = peerDir(run, "zchunk");
    const fs::path seeds = run.root / "zchunk-old";
    fs::create_directories(served);
    fs::create_directories(seeds);
    for (const std::string& pack : run.changed) {
        shell("zck -o " + shellQuoted(served / (pack + ".zck")) + " " +
              shellQuoted(run.root / "new" / pack) + " >/dev/null 2>&1");
        // zckdl compares chunks between .zck files, so the old packs need that form too. They stay
        // outside server/, since they stand for what the player already has.
        shell("zck -o " + shellQuoted(seeds / (pack + ".zck")) + " " +
              shellQuoted(run.root / "old" / pack) + " >/dev/null 2>&1");
    }
    const fs::path out = outputDir(run, "zchunk");
    return counted(run, "zchunk (zckdl, old .zck as source)", [&](const std::string& pack) {
        // zckdl gets no output path and writes to the current folder, hence the cd.
        shell("cd " + shellQuoted(out) + " && zckdl -q --source " +
              shellQuoted(seeds / (pack + ".zck")) + " " + peerUrl(run, "zchunk", pack + ".zck") +
              " >/dev/null 2>&1");
        // Unpacking is local and adds nothing to the log, so it may run inside the counted
        // stretch.
        shell("unzck -c " + shellQuoted(out / (pack + ".zck")) + " >" + shellQuoted(out / pack));
        checkSame(out / pack, run.root / "new" / pack);
    });
}

void printCopySizes(const PeerRun& run) {
    // Pack data first, then the text-like file: copies' bytes and gzip -9's.
    std::array<std::uint64_t, 2> copies{};
    std::array<std::uint64_t, 2> gzipped{};
    const fs::path scratch = run.root / "out" / "gzip-9.gz";
    fs::create_directories(scratch.parent_path());
    for (const ListedFile& file : newListedFiles(run)) {
        const std::size_t kind = file.path == TEXT_FILE_NAME ? 1 : 0;
        shell("gzip -9 -c " + shellQuoted(run.root / "new" / file.path) + " >" +
              shellQuoted(scratch));
        copies[kind] += static_cast<std::uint64_t>(file.compressedSize);
        gzipped[kind] += fs::file_size(scratch);
    }
    std::printf(
        "chunked .gz copies against gzip -9 of the same files (target at most 1.03x on packs)\n");
    const char* names[] = {"packs", "text-like file"};
    for (std::size_t kind = 0; kind < 2; ++kind) {
        // A ratio of sums, so large files weigh more: 51 MB against 50 MB gives 1.020x, which
        // meets the packs' target.
        const double ratio = static_cast<double>(copies[kind]) / static_cast<double>(gzipped[kind]);
        std::printf("%-16s %10.2f MB against %10.2f MB: %.3fx%s\n", names[kind], copies[kind] / 1e6,
                    gzipped[kind] / 1e6, ratio,
                    kind == 0 ? (ratio <= 1.03 ? " met" : " NOT MET") : "");
    }
    std::printf("\n");
}

void printPeerTable(const std::vector<PeerResult>& results) {
    // The list must not be empty and needs an xdelta3 row with bytes, as the ratios divide by
    // them. A pass of its own lets that row stand after rows that use it.
    double ideal = 0;
    for (const PeerResult& result : results) {
        if (result.name.rfind("xdelta3", 0) == 0) {
            ideal = static_cast<double>(result.bytes);
        }
    }
    std::printf("%-40s %15s %9s %12s\n", "how the new version is fetched", "bytes", "requests",
                "x xdelta3");
    for (const PeerResult& result : results) {
        const std::string requests = result.requests == 0 ? "-" : std::to_string(result.requests);
        std::printf("%-40s %12.2f MB %6s %11.2fx\n", result.name.c_str(), result.bytes / 1e6,
                    requests.c_str(), result.bytes / ideal);
    }
    const double ours = results.front().bytes / ideal;
    bool belowPeers = true;
    for (std::size_t i = 1; i < results.size(); ++i) {
        // Rows without requests and the whole copies are no peers to beat. An equal size fails the
        // target; with no peers at all it counts as met.
        const bool peer = results[i].requests != 0 && results[i].name.rfind("whole", 0) != 0;
        belowPeers = belowPeers && (!peer || results.front().bytes < results[i].bytes);
    }
    std::printf(
        "bytes %.2fx xdelta3 (target at most %.2fx) %s; below zsync, casync and zchunk: %s\n\n",
        ours, BYTES_TARGET, ours <= BYTES_TARGET ? "met" : "NOT MET",
        belowPeers ? "met" : "NOT MET");
}
