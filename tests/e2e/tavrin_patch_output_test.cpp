// What the operator tool prints: its command-line conventions, the JSON lines other
// front ends read, and server-given names printed without their control characters.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/gzip_data.h"
#include "tests/support/json_line.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace fs = std::filesystem;

namespace {

// Runs the built program as a child process and checks its exit status and both output streams
// against a game tree served over loopback HTTP. The fixture publishes a two-file game as version
// 5 into a temporary directory, and the HTTP server reads from that same directory, so a test can
// rewrite a served file or slow one path down before it starts an update. Process runs go through
// one helper, except where a pseudo-terminal is needed. The tests cover usage conventions, JSON
// lines, escaped names, the progress bar and what a publish refuses or reports.
const std::map<std::string, std::string> NO_DISPLAY = {{"DISPLAY", ""}};

// A listed name that would turn a terminal red and clear its line when printed raw.
const std::string EVIL_NAME = "evil\x1b[31m\x1b[2Kname.txt";
const std::string EVIL_SHOWN = "evil\\x1b[31m\\x1b[2Kname.txt";

// getline drops the newline, and a final newline adds no empty entry: "a\nb\n" gives two lines and
// empty text gives none.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream input(text);
    for (std::string line; std::getline(input, line);) {
        lines.push_back(line);
    }
    return lines;
}

class TavrinPatchOutputTest : public ::testing::Test {
protected:
    // The version is given outright because the tests rely on it, in paths under patch/5 and in
    // the numbers a later publish must refuse. A failed assertion here keeps the test body from
    // running.
    void SetUp() override {
        source.write("data/a.pak", std::string(200000, 'a'));
        source.write("readme.txt", "hello");
        ChildResult published =
            tool({"publish", source.path().string(), server.path().string(), "--version", "5"});
        ASSERT_EQ(published.exitCode, 0) << published.errors;
    }

    ChildResult tool(const std::vector<std::string>& arguments,
                     std::map<std::string, std::string> environment = NO_DISPLAY) {
        return runChild(builtProgram("tavrin-patch"), arguments, environment);
    }

    // With "continue" a file that cannot be obtained does not stop the run to wait for an answer:
    // it is reported and the run ends by itself with status 11. The extra arguments go last.
    ChildResult update(std::vector<std::string> extra) {
        std::vector<std::string> arguments{"update",       game.path().string(), "--server",
                                           http.address(), "--on-problems",      "continue"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return tool(arguments);
    }

    // Lists a file under the evil name that the server does not have.
    void listEvilName() {
        const std::string list = server.read("patch/5/checksumms.txt");
        // The entry is appended, so the two published files stay listed. Its fields are separated
        // by tabs and the line ends with a newline, like the rest of the list.
        const std::string evil =
            list + EVIL_NAME + "\t5\t25\t907060870\t" + std::string(64, 'a') + "\n";
        // The plain and the packed copy are both replaced so that they agree whichever of them an
        // update fetches.
        server.write("patch/5/checksumms.txt", evil);
        server.write("patch/5/checksumms.txt.gz", gzipMember(evil));
    }

    // The order of these members matters: http takes its root from server, so server must be built
    // first. Destruction runs in reverse, so the HTTP server goes before the directory it serves.
    TempDir source;
    TempDir server;
    TempDir game;
    TestHttpServer http{server.path()};
};

struct ConventionCase {
    std::vector<std::string> arguments;
    int exitCode;
    std::string stdoutHas;  // empty: nothing on standard output
    std::string stderrHas;  // empty: nothing on standard error
};

TEST_F(TavrinPatchOutputTest, HelpVersionAndUsageErrorsFollowTheConventions) {
    const std::string dir = game.path().string();
    // Help wins over a later unknown option, so "update --help --bogus" ends with 0, while the
    // same option without help ends with 2. An option in first place is taken as a command name.
    // The last case spans two lines, so it also checks that the reason comes directly before the
    // usage.
    const ConventionCase cases[] = {
        {{"--help"}, 0, "tavrin-patch update <game-dir>", ""},
        {{"-h"}, 0, "tavrin-patch publish <game-dir>", ""},
        {{"publish", "--help"}, 0, "--launcher-version V", ""},
        {{"update", dir, "-h"}, 0, "--on-problems stop|continue", ""},
        {{"update", "--help", "--bogus"}, 0, "--json", ""},
        {{"--version"}, 0, "tavrin-patch 1.", ""},
        {{}, 2, "", "usage: tavrin-patch publish"},
        {{"frobnicate"}, 2, "", "tavrin-patch: unknown command frobnicate"},
        {{"--bogus"}, 2, "", "unknown command --bogus"},
        {{"update", dir, "--server", "x", "--bogus"}, 2, "", "usage: tavrin-patch update"},
        {{"publish", dir},
         2,
         "",
         "publish takes a game directory and a server root\nusage: tavrin-patch publish"},
    };
    for (const ConventionCase& c : cases) {
        const std::string shown = ::testing::PrintToString(c.arguments);
        ChildResult result = tool(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << shown;
        for (const auto& [stream, expected] :
             {std::pair{result.output, c.stdoutHas}, std::pair{result.errors, c.stderrHas}}) {
            // An empty expectation needs its own exact comparison, because find("") succeeds at
            // position 0 in any text and would let stray output pass.
            if (expected.empty()) {
                EXPECT_EQ(stream, "") << shown;
            } else {
                EXPECT_NE(stream.find(expected), std::string::npos) << shown << "\n" << stream;
            }
        }
    }
}

TEST_F(TavrinPatchOutputTest, JsonLinesTellTheWholeRunAndEndWithTheFinalState) {
    // The big file comes slowly enough for progress to be seen on the way.
    const std::string packed = server.read("patch/5/files/data/a.pak.gz");
    // The piece size is a quarter rounded up, so the copy goes out in at most four pieces: 230
    // bytes would give pieces of 58, 58, 58 and 56. The added one also keeps the size above zero.
    http.on("/patch/5/files/data/a.pak.gz",
            HttpBehaviour::drip(packed, packed.size() / 4 + 1, std::chrono::milliseconds(150)));
    ChildResult result = update({"--json"});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    const std::vector<std::string> lines = linesOf(result.output);
    // At least one line must come before the final one. The check also guards objects.back()
    // below, which needs a filled vector.
    ASSERT_GE(lines.size(), 2u);
    std::vector<std::map<std::string, JsonValue>> objects;
    for (const std::string& line : lines) {
        auto object = parseJsonLine(line);
        ASSERT_TRUE(object) << line;
        // Each line must carry both keys, since the later at() calls for them would throw
        // otherwise.
        ASSERT_TRUE(object->count("phase") && object->count("state")) << line;
        objects.push_back(*object);
    }
    const auto& last = objects.back();
    EXPECT_EQ(last.at("phase").text, "finished");
    // The parsed value keeps its text whatever its JSON type, so a number is compared as "7" and a
    // boolean as "true"; isString tells a quoted value from a bare one.
    EXPECT_EQ(last.at("state").text, "7");
    EXPECT_EQ(last.at("final").text, "true");
    EXPECT_EQ(last.at("text").text, "All files have been successfully updated!");
    bool sawUpdating = false;
    for (const auto& object : objects) {
        // Lines of this phase without totals are passed over. The flag makes the test fail if no
        // line had them, as the checks inside would then never run.
        if (object.at("phase").text == "updating-files" && object.count("filesTotal")) {
            sawUpdating = true;
            EXPECT_EQ(object.at("filesTotal").text, "2");
            EXPECT_TRUE(object.at("file").isString);
            EXPECT_FALSE(object.at("speed").isString);
        }
    }
    EXPECT_TRUE(sawUpdating) << result.output;
}

TEST_F(TavrinPatchOutputTest, ServerGivenNamesArePrintedWithTheirControlsEscaped) {
    if (builtProgram("tavrin-patch").extension() == ".exe") {
        // Windows file names cannot hold control characters, and an update of one hangs
        // there for now; PrintableTextTest covers the escaping on Windows.
        GTEST_SKIP() << "a listed name with control characters is no Windows file name";
    }
    listEvilName();
    ChildResult plain = update({});
    EXPECT_EQ(plain.exitCode, 11);
    EXPECT_EQ(plain.errors.find('\x1b'), std::string::npos);
    EXPECT_EQ(plain.output.find('\x1b'), std::string::npos);
    // The problem report names the file; so may a progress line.
    EXPECT_NE(plain.errors.find("\n" + EVIL_SHOWN + " (Error: "), std::string::npos)
        << plain.errors;

    // The listed name still has no copy on the server, so a second run in the same directory meets
    // the problem again.
    ChildResult json = update({"--json"});
    EXPECT_EQ(json.exitCode, 11);
    EXPECT_EQ(json.output.find('\x1b'), std::string::npos);
    EXPECT_NE(json.output.find("evil\\u001b[31m\\u001b[2Kname.txt"), std::string::npos);
    bool reported = false;
    for (const std::string& line : linesOf(json.output)) {
        auto object = parseJsonLine(line);
        ASSERT_TRUE(object) << line;
        if (object->at("phase").text == "report") {
            reported = true;
            EXPECT_EQ(object->at("answer").text, "continue");
            // Parsing turns the JSON escapes back into real bytes, so the text is compared with
            // the raw name: a front end gets the name unaltered.
            EXPECT_NE(object->at("text").text.find(EVIL_NAME), std::string::npos);
        }
    }
    EXPECT_TRUE(reported) << json.output;
}

// A terminal on standard error draws the bar; NO_COLOR keeps plain lines there too.
TEST_F(TavrinPatchOutputTest, NoColorKeepsPlainLinesOnATerminal) {
    // This local hides the fixture's tool() method, so the run below calls runChild directly.
    const fs::path tool = builtProgram("tavrin-patch");
    if (tool.extension() == ".exe" || !fs::exists("/usr/bin/script")) {
        GTEST_SKIP() << "no pseudo-terminal runner for this build";
    }
    const std::string command =
        tool.string() + " update '" + game.path().string() + "' --server " + http.address();
    // An empty NO_COLOR counts as not set: the first pass must draw the bar, the second must not.
    for (const char* noColor : {"", "1"}) {
        // The first pass leaves the game updated. Without these removals the second would have no
        // download to show progress for.
        fs::remove_all(game.path() / "data");
        fs::remove(game.path() / "TavrinLauncher.ini");
        // The "e" flag makes script return the status of the command it ran, which the check below
        // needs; "c" takes the command as one string and /dev/null receives the recording.
        ChildResult result = runChild("/usr/bin/script", {"-qefc", command, "/dev/null"},
                                      {{"NO_COLOR", noColor}, {"DISPLAY", ""}});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        const bool drawsBar = result.output.find("\x1b[K") != std::string::npos;
        EXPECT_EQ(drawsBar, *noColor == '\0') << "NO_COLOR=" << noColor << "\n" << result.output;
    }
}

// A version already published, or a lower one, is refused with a clear error and leaves
// the tree as it was; the next number is taken.
TEST_F(TavrinPatchOutputTest, PublishRefusesAVersionNotAboveThePublishedOne) {
    const std::string manifest = server.read("patch/latest.txt");
    source.write("readme.txt", "changed");
    // One equal number, one just below and one far below.
    for (const char* version : {"5", "4", "1"}) {
        ChildResult refused =
            tool({"publish", source.path().string(), server.path().string(), "--version", version});
        EXPECT_EQ(refused.exitCode, 1) << version;
        EXPECT_NE(refused.errors.find("version " + std::string(version) +
                                      " is not above the published version 5"),
                  std::string::npos)
            << refused.errors;
        EXPECT_EQ(server.read("patch/latest.txt"), manifest) << version;
    }
    EXPECT_FALSE(fs::exists(server.path() / "patch/4"));
    ChildResult next =
        tool({"publish", source.path().string(), server.path().string(), "--version", "6"});
    EXPECT_EQ(next.exitCode, 0) << next.errors;
}

// The report of a publish is a summary: the total a player downloads and the largest
// few changed files; every file with --verbose.
TEST_F(TavrinPatchOutputTest, PublishReportsASummaryOrEveryFile) {
    // Must stay above the number of files a summary lists, or the "fewer than all" check below
    // fails.
    constexpr int CHANGED = 12;
    for (const char* flag : {"", "--verbose"}) {
        for (int i = 0; i < CHANGED; ++i) {
            // Appending the flag changes all the files again on the second pass. For i = 3 the
            // first pass writes 130 letters "d", the second the same 130 followed by "--verbose",
            // 139 bytes in all.
            source.write("many/" + std::to_string(i) + ".txt",
                         std::string(100 + i * 10, 'a' + static_cast<char>(i)) + flag);
        }
        std::vector<std::string> arguments{"publish", source.path().string(),
                                           server.path().string()};
        // An empty string would still reach the program as an argument, so it is left out.
        if (*flag != '\0') {
            arguments.emplace_back(flag);
        }
        ChildResult published = tool(arguments);
        ASSERT_EQ(published.exitCode, 0) << published.errors;
        std::size_t fileLines = 0;
        for (const std::string& line : linesOf(published.errors)) {
            // Adds one for a line that names a changed file and zero for any other.
            fileLines += line.find(": many/") != std::string::npos;
        }
        EXPECT_NE(published.errors.find("a player downloads"), std::string::npos);
        EXPECT_NE(published.errors.find("changed copies"), std::string::npos);
        if (*flag == '\0') {
            EXPECT_LT(fileLines, static_cast<std::size_t>(CHANGED)) << published.errors;
            EXPECT_GT(fileLines, 0u) << published.errors;
        } else {
            EXPECT_EQ(fileLines, static_cast<std::size_t>(CHANGED)) << published.errors;
        }
    }
}

}  // namespace
