// What an update run asks of the file system, recorded by a preloaded library
// (fs_call_recorder): every staged file is flushed to the disk, on its own or by a
// flush of its file system after it was written, before it is renamed over its game
// file, every folder that got a new file is flushed before the version
// record says the installation is current, and every record is replaced through a
// flushed temporary file and a rename, never rewritten where it is.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace fs = std::filesystem;

namespace {

// One recorded call. Its place in the vector is its place in time, which the checks below rely on
// when they compare indices.
struct FsCall {
    std::string kind;  // open, flush, syncfs, close or rename
    int flags = 0;
    std::string path;  // for a rename, where from
    std::string to;
};

std::string normal(const std::string& path) {
    // Works on the text alone, so it also serves paths that no longer exist after a rename, and it
    // resolves no links. For example, "/g/data/../a" becomes "/g/a".
    return fs::path(path).lexically_normal().string();
}

// Each line holds tab-separated fields: a kind, for an open its flags in decimal, then one path
// or, for a rename, two. Lines of another shape are skipped, while the order of the rest is kept.
std::vector<FsCall> readCalls(const std::string& log) {
    std::vector<FsCall> calls;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');) {
            fields.push_back(field);
        }
        if (fields.size() == 3 && fields[0] == "open") {
            calls.push_back({"open", std::stoi(fields[1]), normal(fields[2]), {}});
        } else if (fields.size() == 2 &&
                   (fields[0] == "flush" || fields[0] == "syncfs" || fields[0] == "close")) {
            calls.push_back({fields[0], 0, normal(fields[1]), {}});
        } else if (fields.size() == 3 && fields[0] == "rename") {
            calls.push_back({"rename", 0, normal(fields[1]), normal(fields[2])});
        }
    }
    return calls;
}

bool endsWith(const std::string& text, const std::string& end) {
    // The size is checked first, because the unsigned subtraction would wrap round for a text
    // shorter than the ending.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The index of the last flush of `path` before `before`, or -1.
long lastFlush(const std::vector<FsCall>& calls, const std::string& path, std::size_t before) {
    // Counts down without letting the unsigned index go below zero: from 3 it visits 2, 1 and 0,
    // and from 0 nothing.
    for (std::size_t index = before; index-- > 0;) {
        if (calls[index].kind == "flush" && calls[index].path == path) {
            return static_cast<long>(index);
        }
    }
    return -1;
}

bool startsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// Whether `path` was flushed before call `before`: a flush of the file itself, or a
// flush of the file system under `root` made after the file was last closed. Opening
// the file to read (as a flush of its file system may) writes nothing.
bool flushedBefore(const std::vector<FsCall>& calls, const std::string& path, std::size_t before,
                   const std::string& root) {
    // The calls are walked backwards from the rename. For open, close, syncfs, rename, the walk
    // meets the syncfs first and sets this flag, then reaches the close and answers true.
    bool fileSystemFlushed = false;  // after the file's last close
    bool closed = false;
    for (std::size_t index = before; index-- > 0;) {
        const FsCall& call = calls[index];
        // Once a close has been met, any syncfs found further back came before it and may have
        // missed data written later, so it no longer counts.
        if (call.kind == "syncfs" && !closed && startsWith(call.path, root)) {
            fileSystemFlushed = true;
        } else if (call.path != path) {
            continue;
        } else if (call.kind == "flush") {
            // A flush of the file itself counts before or after the close, as long as no later
            // open for writing stands between it and the rename.
            return true;
        } else if (call.kind == "close") {
            if (fileSystemFlushed) {
                return true;
            }
            // No flush of the file system followed this close, so from here back only a flush of
            // the file itself can still cover it.
            closed = true;
        } else if (call.kind == "open" && (call.flags & (O_WRONLY | O_RDWR)) != 0) {
            // The content being renamed was written from this open on, so flushes further back
            // concern older content and the search ends. Opens for reading have neither bit and
            // are passed over.
            return false;
        }
    }
    return false;
}

// Tries the check on hand-made sequences, without running an update, so that a pass in the
// recorded tests below means something.
TEST(FlushOrderCheckTest, TellsARenameCoveredByAFlushFromOneThatIsNot) {
    const FsCall open{"open", O_WRONLY | O_CREAT, "/g/a.tavrin-unpack", {}};
    const FsCall read{"open", O_RDONLY, "/g/a.tavrin-unpack", {}};
    const FsCall close{"close", 0, "/g/a.tavrin-unpack", {}};
    const FsCall flush{"flush", 0, "/g/a.tavrin-unpack", {}};
    const FsCall flushOther{"flush", 0, "/g/b.tavrin-unpack", {}};
    const FsCall syncfs{"syncfs", 0, "/g/b.tavrin-unpack", {}};
    const FsCall syncfsElsewhere{"syncfs", 0, "/other/c", {}};
    const FsCall rename{"rename", 0, "/g/a.tavrin-unpack", "/g/a"};
    struct Case {
        const char* what;
        std::vector<FsCall> calls;
        bool covered;
    };
    const Case cases[] = {
        {"its own flush", {open, flush, close, rename}, true},
        {"a file system flush after its close", {open, close, syncfs, rename}, true},
        {"a file system flush through the file", {open, close, read, syncfs, rename}, true},
        {"a file system flush before its close", {open, syncfs, close, rename}, false},
        {"a file system flush before it was made", {syncfs, open, close, rename}, false},
        {"a file system flush before it was written again",
         {open, close, syncfs, open, close, rename},
         false},
        {"a flush of another file system", {open, close, syncfsElsewhere, rename}, false},
        {"a flush of another file", {open, close, flushOther, rename}, false},
        {"no flush at all", {open, close, rename}, false},
    };
    for (const Case& c : cases) {
        // The rename is the last call of each sequence, hence the index size - 1.
        EXPECT_EQ(flushedBefore(c.calls, rename.path, c.calls.size() - 1, "/g"), c.covered)
            << c.what;
    }
}

// Publishes a small game once for each test and runs the real program against it, recording its
// file system calls when asked. The source, served, game and log folders are separate, so only the
// update itself changes the game folder.
class DurableUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int index = 0; index < 12; ++index) {
            // Spreads the files evenly over three folders: file3 goes to the top, file1 to data/
            // and file5 to data/maps/. Sizes run from 100 to 507 bytes and each file repeats a
            // letter of its own, so no two are alike.
            const std::string folder = index % 3 == 0   ? ""
                                       : index % 3 == 1 ? "data/"
                                                        : "data/maps/";
            source.write(folder + "file" + std::to_string(index) + ".bin",
                         std::string(100 + index * 37, static_cast<char>('a' + index)));
        }
        ASSERT_EQ(
            tool({"publish", source.path().string(), served.path().string(), "--version", "3"})
                .exitCode,
            0);
    }

    ChildResult tool(const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment = {}) {
        std::map<std::string, std::string> all = environment;
        // Set last, so it wins over any DISPLAY in the caller's environment.
        all["DISPLAY"] = "";
        return runChild(builtProgram("tavrin-patch"), arguments, all);
    }

    // One recorded update run of the game directory.
    std::vector<FsCall> recordedUpdate(const std::vector<std::string>& extra) {
        const fs::path log = logs.path() / "calls.log";
        // Removes the log of an earlier run in the same test, so the calls returned belong to this
        // run alone.
        fs::remove(log);
        std::vector<std::string> arguments{"update", game.path().string(), "--server",
                                           http.address()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        // The sanitizer option lets a program built with AddressSanitizer start although another
        // library is preloaded ahead of its runtime.
        const ChildResult result =
            tool(arguments, {{"LD_PRELOAD", builtProgram("test-programs/libfs_call_recorder.so")},
                             {"TAVRIN_FS_CALL_LOG", log.string()},
                             {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        return readCalls(logs.read("calls.log"));
    }

    // Normalised in the same way as the recorded paths, so the two can be compared as strings. An
    // empty argument gives the game folder with a closing slash, a prefix that no sibling folder
    // shares.
    std::string inGame(const std::string& relative) const {
        return normal((game.path() / relative).string());
    }

    TempDir source;
    TempDir served;
    TempDir game;
    TempDir logs;
    TestHttpServer http{served.path()};
};

// Looks only at renames of unpacked files, and adds the folder of each target to the caller's set,
// which says which folders need a flush of their own.
void expectStagedFilesFlushedBeforeTheirRenames(const std::vector<FsCall>& calls,
                                                const std::string& root,
                                                std::set<std::string>& replacedFolders) {
    for (std::size_t index = 0; index < calls.size(); ++index) {
        const FsCall& call = calls[index];
        if (call.kind != "rename" || !endsWith(call.path, ".tavrin-unpack")) {
            continue;
        }
        EXPECT_TRUE(flushedBefore(calls, call.path, index, root))
            << call.path << " renamed unflushed";
        replacedFolders.insert(fs::path(call.to).parent_path().string());
    }
}

TEST_F(DurableUpdateTest, FilesAndFoldersReachTheDiskBeforeTheVersionRecord) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::size_t replaced;
    };
    // The cases share one game folder and must run in this order. The first finds no installation
    // and replaces all 12 files, the two altered ones included; the second finds a complete one
    // and replaces only the two altered again.
    const Case cases[] = {{"fresh update", {}, 12},
                          {"repair by a full check", {"--full-check"}, 2}};
    for (const Case& c : cases) {
        game.write("file3.bin", "changed by the player");
        game.write("data/maps/file5.bin", "changed too");
        const std::vector<FsCall> calls = recordedUpdate(c.arguments);
        // Without this, a recorder that failed to load would only show up as confusing failures
        // further down.
        ASSERT_FALSE(calls.empty()) << c.what << ": nothing recorded";

        std::set<std::string> folders;
        expectStagedFilesFlushedBeforeTheirRenames(calls, inGame(""), folders);
        std::size_t renames = 0;
        for (const FsCall& call : calls) {
            renames += call.kind == "rename" && endsWith(call.path, ".tavrin-unpack") ? 1 : 0;
        }
        EXPECT_EQ(renames, c.replaced) << c.what;

        // The version record's last rename comes after a flush of every folder that got
        // a file, itself after the last rename into that folder.
        long version = -1;
        for (std::size_t index = 0; index < calls.size(); ++index) {
            // The loop keeps the last match, since the record may be renamed into place more than
            // once in a run and the final one is what counts.
            if (calls[index].kind == "rename" && calls[index].to == inGame("TavrinLauncher.ini")) {
                version = static_cast<long>(index);
            }
        }
        ASSERT_GE(version, 0) << c.what << ": the version record is not renamed into place";
        for (const std::string& folder : folders) {
            long lastRename = -1;
            for (long index = 0; index < version; ++index) {
                const FsCall& call = calls[static_cast<std::size_t>(index)];
                // Any rename into the folder counts here, not just those of unpacked files, so a
                // record placed beside the game files needs the later flush too.
                if (call.kind == "rename" && fs::path(call.to).parent_path() == folder) {
                    lastRename = index;
                }
            }
            // If the last rename into a folder is call 40 and the version record is call 50, a
            // flush at 45 passes and one at 38 does not. A folder never flushed gives -1 and fails
            // as well.
            EXPECT_GT(lastFlush(calls, folder, static_cast<std::size_t>(version)), lastRename)
                << c.what << ": " << folder << " not flushed before the version record";
        }
        EXPECT_EQ(game.read("file3.bin"), source.read("file3.bin")) << c.what;
        EXPECT_EQ(game.read("data/maps/file5.bin"), source.read("data/maps/file5.bin")) << c.what;
    }
}

// Stricter than the check for game files: the temporary file needs a flush of its own, and a flush
// of the whole file system does not count.
TEST_F(DurableUpdateTest, RecordsAreReplacedThroughAFlushedTemporaryFile) {
    const std::vector<FsCall> calls = recordedUpdate({});
    for (const char* record : {"TavrinLauncher.ini", "unins.ini"}) {
        const std::string path = inGame(record);
        bool replaced = false;
        for (std::size_t index = 0; index < calls.size(); ++index) {
            const FsCall& call = calls[index];
            if (call.kind == "open" && call.path == path) {
                // Reading the record in place is allowed; only an open with a writing mode fails.
                EXPECT_EQ(call.flags & (O_WRONLY | O_RDWR), 0) << record << " written in place";
            }
            if (call.kind == "rename" && call.to == path) {
                replaced = true;
                EXPECT_GE(lastFlush(calls, call.path, index), 0) << record << " renamed unflushed";
            }
        }
        // Without this flag, a record that was never renamed would pass the loop with nothing
        // checked.
        EXPECT_TRUE(replaced) << record;
    }
    EXPECT_EQ(game.read("TavrinLauncher.ini"), "3");
}

// Puts links at both staging names of one file. Had the update written through either, the content
// outside the game folder would have changed.
TEST_F(DurableUpdateTest, LinksPlantedAtStagingNamesAreNeverFollowed) {
    TempDir outside;
    // The game folder starts empty, so data/ has to exist before links can be made in it.
    fs::create_directories(game.path() / "data");
    for (const char* suffix : {".tavrin-download", ".tavrin-unpack"}) {
        const std::string victim = std::string("victim") + suffix;
        outside.write(victim, "precious");
        fs::create_symlink(outside.path() / victim,
                           game.path() / (std::string("data/file1.bin") + suffix));
    }
    const ChildResult result = tool({"update", game.path().string(), "--server", http.address()});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(game.read("data/file1.bin"), source.read("data/file1.bin"));
    EXPECT_EQ(outside.read("victim.tavrin-download"), "precious");
    EXPECT_EQ(outside.read("victim.tavrin-unpack"), "precious");
    // The planted links use these names too, so this also shows that they are gone after the run.
    for (const std::string& name : game.tree()) {
        EXPECT_EQ(name.find(".tavrin-"), std::string::npos) << name << " left behind";
    }
}

}  // namespace
