// `tavrin-patch publish` as a whole process.
//
//   publish_bench [MEBIBYTES [FILES [ROUNDS [BASELINE]]]]   (defaults 1024, 300, 3)
// A full publish against a peer script that runs `gzip -9` and `sha256sum` on every
// file, one after the other; then publishing the next version with one file changed,
// against the full publish, and how much the server tree grew. BASELINE, the path of
// another build's tavrin-patch, runs beside this one in both: the full publish and the
// one-file-changed publish side by side (the full publish also in processor time), and
// the size of the copies each writes of the same game, and of a text-like game.
//
//   publish_bench large [GIBIBYTES]   (default 3)
// One file of that size: the peak memory of publishing it, and an update of an empty
// directory from the published tree, compared with the original.
//
// Data is generated in the temporary directory and removed at the end; tavrin-patch is
// taken from the build directory beside this program.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/test_http_server.h"
#include "tools/tavrin_patch/publish/version_build.h"
#include "update/format/file_list.h"
#include "update/format/server_files.h"

namespace fs = std::filesystem;

namespace {

fs::path toolPath;
// Another build's tavrin-patch to run side by side; empty for none.
fs::path baselinePath;

// The processor time, user and system, of every child process waited for so far.
double childCpuSeconds() {
    struct rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The processor seconds of each full publish, by contender: on a machine whose cores
// others use too, the work done compares more steadily than the time it took.
std::map<std::string, std::vector<double>> publishCpuSeconds;

std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

std::string publishCommand(const fs::path& source, const fs::path& server,
                           const std::string& extra = "", const fs::path& tool = toolPath) {
    return quoted(tool) + " publish " + quoted(source) + " " + quoted(server) + " " + extra +
           " >/dev/null 2>&1";
}

// The bytes the tree takes, each hard-linked file once.
std::uintmax_t treeBytes(const fs::path& root) {
    std::set<std::pair<dev_t, ino_t>> seen;
    std::uintmax_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat info {};
        if (entry.is_regular_file() && ::stat(entry.path().c_str(), &info) == 0 &&
            seen.insert({info.st_dev, info.st_ino}).second) {
            total += static_cast<std::uintmax_t>(info.st_size);
        }
    }
    return total;
}

// The bytes of the compressed copies of version 1 in the tree `server`.
std::uintmax_t copyBytes(const fs::path& server) {
    return treeBytes(server / serverPath({PATCH_FOLDER, versionFolderName(1), COPIES_FOLDER}));
}

// Text-like game data: lines of words and numbers, as scripts and configuration are.
void generateText(const fs::path& game, std::size_t mebibytes, std::size_t files) {
    static const char* WORDS[] = {"item",   "name",    "value", "quest", "dialog", "=",  "{",  "}",
                                  "player", "texture", "sound", "level", "spawn",  "if", "end"};
    std::mt19937_64 random(31);
    for (std::size_t i = 0; i < files; ++i) {
        std::string text;
        while (text.size() < mebibytes * 1024 * 1024 / files) {
            text += WORDS[random() % std::size(WORDS)];
            text += random() % 4 == 0 ? std::to_string(random() % 100000) : "";
            text += random() % 9 == 0 ? "\n" : " ";
        }
        fs::create_directories(game / "scripts");
        std::ofstream(game / "scripts" / ("script_" + std::to_string(i) + ".txt"), std::ios::binary)
            << text;
    }
}

// The copies this build and the baseline write of the same game, side by side.
void compareCopySizes(const std::string& title, const fs::path& source, const fs::path& root) {
    const fs::path ours = root / "sizes-ours";
    const fs::path theirs = root / "sizes-baseline";
    shell(publishCommand(source, ours, "--version 1"));
    shell(publishCommand(source, theirs, "--version 1", baselinePath));
    const std::uintmax_t a = copyBytes(ours);
    const std::uintmax_t b = copyBytes(theirs);
    std::printf("%s: copies %ju bytes, baseline %ju bytes: %.4fx\n", title.c_str(), a, b,
                static_cast<double>(a) / static_cast<double>(b));
    fs::remove_all(ours);
    fs::remove_all(theirs);
}

// The file list of `version` in the server tree `server`.
fs::path listOf(const fs::path& server, std::int32_t version) {
    return server / serverPath({PATCH_FOLDER, versionFolderName(version), FILE_LIST_NAME});
}

// The line of `path` in the file list `list`; an empty record when there is none.
ListedFile listed(const fs::path& list, const std::string& path) {
    std::ifstream in(list, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        std::optional<ListedFile> file = parseListLine(line);
        if (file && file->path == path) {
            return *file;
        }
    }
    return {};
}

// The next version's change: one file of the same size, a byte in every 4 KiB.
struct OneFileEdit {
    fs::path file;
    std::string content;
    std::string edited;
};

OneFileEdit editOneFile(const fs::path& source, const std::string& changed) {
    std::ifstream original(source / changed, std::ios::binary);
    OneFileEdit edit{source / changed, {std::istreambuf_iterator<char>(original), {}}, {}};
    edit.edited = edit.content;
    for (std::size_t i = 0; i < edit.edited.size(); i += 4096) {
        edit.edited[i] = static_cast<char>(edit.edited[i] ^ 0x5A);
    }
    return edit;
}

// Publishes version 1 with `tool` before each round, then times publishing the edit
// as the next version; `before` gets the tree's size in between.
Contender nextVersion(const std::string& name, const fs::path& tool, const fs::path& source,
                      const fs::path& server, const OneFileEdit& edit, std::uintmax_t& before) {
    return {name,
            [=, &edit, &before] {
                fs::remove_all(server);
                std::ofstream(edit.file, std::ios::binary) << edit.content;
                shell(publishCommand(source, server, "--version 1", tool));
                std::ofstream(edit.file, std::ios::binary) << edit.edited;
                before = treeBytes(server);
                shell("sync");
            },
            [=] { shell(publishCommand(source, server, "", tool)); },
            {}};
}

Contender fullPublish(const std::string& name, const fs::path& tool, const fs::path& source,
                      const fs::path& server) {
    return {name,
            [server] {
                fs::remove_all(server);
                shell("sync");
            },
            [=] {
                const double before = childCpuSeconds();
                shell(publishCommand(source, server, "--version 1", tool));
                publishCpuSeconds[name].push_back(childCpuSeconds() - before);
            },
            {}};
}

// The baseline's figures beside ours, and the copies' sizes of both.
void reportBaseline(const std::vector<Contender>& full, const std::vector<Contender>& next,
                    const OneFileEdit& edit, const fs::path& root, std::size_t mebibytes) {
    std::printf("full publish / baseline's: %.3fx (at most 1.1x wanted)\n",
                median(full[0].times) / median(full[2].times));
    std::printf("full publish / baseline's, processor time: %.2f s / %.2f s: %.3fx\n",
                median(publishCpuSeconds[full[0].name]), median(publishCpuSeconds[full[2].name]),
                median(publishCpuSeconds[full[0].name]) / median(publishCpuSeconds[full[2].name]));
    std::printf("baseline's next version / its full publish: %.3fx\n",
                median(next[1].times) / median(full[2].times));
    std::ofstream(edit.file, std::ios::binary) << edit.content;
    compareCopySizes("pack-like game", root / "source", root);
    const fs::path text = root / "text";
    generateText(text, std::max<std::size_t>(mebibytes / 8, 8), 20);
    compareCopySizes("text-like game", text, root);
}

// How the next version compares with the full publish, and what it added to the tree.
void reportGrowth(const fs::path& server, std::uintmax_t growth, const std::string& changed,
                  double ratio) {
    const std::string compressed =
        std::to_string(listed(listOf(server, 2), changed).compressedSize);
    std::printf("next version / full publish: %.3fx (at most 0.05x wanted)\n", ratio);
    std::printf(
        "server tree growth: %ju bytes; the changed file's copy: %s bytes; the new list "
        "and content record: %ju bytes\n\n",
        growth, compressed.c_str(),
        static_cast<std::uintmax_t>(
            fs::file_size(listOf(server, 2)) +
            fs::file_size(server /
                          serverPath({PATCH_FOLDER, versionFolderName(2), CONTENT_RECORD}))));
}

void fullAndIncremental(std::size_t mebibytes, std::size_t fileCount, int rounds) {
    const fs::path root =
        fs::temp_directory_path() / ("tavrin-publish-bench-" + std::to_string(getpid()));
    const fs::path source = root / "source";
    const fs::path server = root / "server";
    const fs::path peer = root / "peer";
    const fs::path baselineServer = root / "baseline-server";
    generateGame(source, mebibytes, fileCount);
    const std::string script =
        "cd " + quoted(source) + " && find . -type f -exec sh -c 'out=\"$0\"; for f; do " +
        "mkdir -p \"$out/$(dirname \"$f\")\" && gzip -9 -n -c \"$f\" > \"$out/$f.gz\" && " +
        "sha256sum \"$out/$f.gz\"; done' " + quoted(peer) + " {} + > " +
        quoted(root / "peer-sums.txt");
    std::vector<Contender> full = {
        fullPublish("tavrin-patch publish (all cores)", toolPath, source, server),
        {"gzip -9 + sha256sum per file (script)",
         [&] {
             fs::remove_all(peer);
             shell("sync");
         },
         [&] { shell(script); },
         {}},
    };
    if (!baselinePath.empty()) {
        full.push_back(
            fullPublish("baseline tavrin-patch publish", baselinePath, source, baselineServer));
    }
    compare("full publish of " + std::to_string(mebibytes) + " MiB in " +
                std::to_string(fileCount) + " files",
            full, rounds);

    const std::string changed = "data/d1/file_1.bin";
    const OneFileEdit edit = editOneFile(source, changed);
    std::uintmax_t before = 0;
    std::uintmax_t baselineBefore = 0;
    std::vector<Contender> next = {nextVersion("tavrin-patch publish, one file changed", toolPath,
                                               source, server, edit, before)};
    if (!baselinePath.empty()) {
        next.push_back(nextVersion("baseline publish, one file changed", baselinePath, source,
                                   baselineServer, edit, baselineBefore));
    }
    compare("next version", next, rounds);
    const double ratio = median(next[0].times) / median(full[0].times);
    const std::uintmax_t growth = treeBytes(server) - before;
    if (!baselinePath.empty()) {
        reportBaseline(full, next, edit, root, mebibytes);
    }
    reportGrowth(server, growth, changed, ratio);
    fs::remove_all(root);
}

// Runs a command and returns its peak resident memory in bytes.
long peakMemoryOf(const std::string& command) {
    const pid_t child = fork();
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return usage.ru_maxrss * 1024L;
}

void largeFile(std::size_t gibibytes) {
    const fs::path root =
        fs::temp_directory_path() / ("tavrin-publish-large-" + std::to_string(getpid()));
    const fs::path source = root / "source";
    fs::create_directories(source);
    {
        std::mt19937_64 random(7);
        std::ofstream out(source / "huge.pak", std::ios::binary);
        for (std::size_t i = 0; i < gibibytes * 16; ++i) {
            out << makeContent(random, 64 << 20);
        }
    }
    const std::string publish =
        quoted(toolPath) + " publish " + quoted(source) + " " + quoted(root / "server");
    long peak = 0;
    const double seconds = timed([&] { peak = peakMemoryOf(publish + " >/dev/null 2>&1"); });
    std::printf("publish of one %zu GiB file: %.1f s, peak memory %.1f MiB (at most 64 wanted)\n",
                gibibytes, seconds, static_cast<double>(peak) / (1 << 20));
    std::printf("list line: %s\n",
                std::to_string(listed(listOf(root / "server", 1), "huge.pak").size).c_str());

    TestHttpServer server(root / "server");
    const fs::path game = root / "game";
    fs::create_directories(game);
    const std::string update = quoted(toolPath) + " update " + quoted(game) + " --server " +
                               server.address() + " >" + quoted(root / "update.out") + " 2>&1";
    const double updateSeconds = timed([&] { std::system(update.c_str()); });
    const bool same =
        std::system(
            ("cmp -s " + quoted(source / "huge.pak") + " " + quoted(game / "huge.pak")).c_str()) ==
        0;
    std::ifstream out(root / "update.out");
    std::string last;
    for (std::string line; std::getline(out, line);) {
        last = line;
    }
    std::printf("update of an empty directory: %.1f s, %s (last line: %s)\n\n", updateSeconds,
                same ? "the file arrived intact" : "the file did NOT arrive intact", last.c_str());
    fs::remove_all(root);
}

}  // namespace

int main(int argc, char** argv) {
    toolPath = fs::canonical(argv[0]).parent_path().parent_path() / "tavrin-patch";
    if (argc > 1 && std::string(argv[1]) == "large") {
        largeFile(argc > 2 ? std::stoul(argv[2]) : 3);
        return 0;
    }
    if (argc > 4) {
        baselinePath = fs::absolute(argv[4]);
    }
    fullAndIncremental(argc > 1 ? std::stoul(argv[1]) : 1024, argc > 2 ? std::stoul(argv[2]) : 300,
                       argc > 3 ? std::stoi(argv[3]) : 3);
    return 0;
}
